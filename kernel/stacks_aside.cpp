// Setting the caller's stacks aside and putting them back.
#include "kernel/stacks_aside.h"
#include "kernel/exec_internal.h"

#include <algorithm>

// Fills held_ and hangs it on PSExecChain through node_ before the stacks are emptied; the
// destructor unlinks the node and pushes the operands back bottom first.
kernel::StacksAside::StacksAside()
    : operandCount_(ps::operand_count()), previousChain_(PSExecChain) {
    held_.assign(PSOstack, PSOstack + operandCount_);
    for (int32_t i = 1; i < PSDictCount; ++i)
        held_.push_back(PS_dictobject(PSDictStack[i]));
    // Comes after the last push_back, since a growing held_ would move the array node_ points at.
    node_ = {previousChain_, PS_makeobject(kNullType), nullptr, held_.data(),
             int32_t(held_.size())};
    PSExecChain = &node_;
    ps::pop_to(0);
    PSDictCount = std::min(PSDictCount, kPSDictStackFixed);
    PS_dictschanged();
}

kernel::StacksAside::~StacksAside() {
    PSExecChain = previousChain_;
    ps::pop_to(0);
    for (int32_t i = 0; i < operandCount_; ++i)
        ps::push(held_[size_t(i)]);
    // held_ begins with PSDictStack[1], so entry 0 stays in place.
    PSDictCount = 1;
    for (size_t i = size_t(operandCount_); i < held_.size(); ++i)
        PSDictStack[PSDictCount++] = held_[i].value.dict;
    PS_dictschanged();
}
