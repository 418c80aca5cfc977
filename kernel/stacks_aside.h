// The caller's stacks set aside while native code runs PostScript of its own at a moment when
// other PostScript may be under way (a paint inside a dialog that a running procedure opened).
#pragma once

#include "kernel/interp.h"
#include "kernel/objects.h"

#include <vector>

namespace kernel {

// Takes the operands and the dictionaries above the fixed ones off the stacks, holding them
// against a restore on a node of the execution chain; when it ends, what is on the stacks then
// is dropped and both are put back as they were, the fixed dictionaries included.
class StacksAside {
  public:
    StacksAside();
    ~StacksAside();
    StacksAside(const StacksAside &) = delete;
    StacksAside &operator=(const StacksAside &) = delete;

  private:
    std::vector<PSObject> held_; // the operands, bottom first, then the dictionaries
    int32_t operandCount_;
    PSExecNode node_;
    const PSExecNode *previousChain_;
};

} // namespace kernel
