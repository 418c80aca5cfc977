// Lists in the arena: a head {first node, node count, name} and nodes
// {next, value, text}.
#include "tansyl/tansyl_internal.h"

#include <strings.h>

namespace {
// A head starts with two 32-bit words, the first node at 0 and the count at 4, so its name begins
// at byte 8.
constexpr int32_t kListName = 8;
} // namespace

int32_t tns_list_new(const char *name) {
    size_t length = std::strlen(name);
    int32_t list = tns_arena_alloc(static_cast<int32_t>(kListName + length + 1));
    if (list < 0) return -1;
    tns_set32(list, 0);
    tns_set32(list + 4, 0);
    std::memcpy(tns_data() + list + kListName, name, length + 1);
    return list;
}

// The count limits the walk, so a chain that loops back on itself still ends. With a count of 2, a
// third node meets 0 and the list is refused; a chain shorter than its count passes.
bool tns_list_intact(int32_t list) {
    if (!tns_at(list, kListName) || !tns_text(list + kListName)) return false;
    int32_t node = tns_get32(list);
    for (int32_t count = tns_get32(list + 4); node != 0; --count) {
        if (count <= 0 || !tns_node_sound(node)) return false;
        node = tns_get32(node);
    }
    return true;
}

namespace {

int fold(char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

} // namespace

// A hit moves the node to the front, so even a lookup writes to the list. Finding c in a, b, c
// leaves c, a, b. Returns 0 when nothing matches.
int32_t tns_list_find(int32_t list, const char *key) {
    if (!tns_at(list, kListName)) return 0;
    int32_t previous = 0, found = 0;
    // Most nodes differ in their first letter or their length: test them before the whole text.
    int first = fold(key[0]);
    size_t length = std::strlen(key);
    tns_chain_each(
        tns_get32(list),
        [&](int32_t node) {
            const char *text = tns_data() + node + kTNSNodeText;
            if (fold(text[0]) == first && tns_text(node + kTNSNodeText) &&
                std::strlen(text) == length && strcasecmp(text, key) == 0) {
                found = node;
                return false;
            }
            previous = node;
            return true;
        },
        false);
    // With previous 0 the node is already first and no link changes.
    if (found && previous) {
        tns_set32(previous, tns_get32(found));
        tns_set32(found, tns_get32(list));
        tns_set32(list, found);
    }
    return found;
}

int32_t tns_node_new(const char *text, int32_t value) {
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(kTNSDataSize)) return -1;
    int32_t node = tns_arena_alloc(static_cast<int32_t>(kTNSNodeText + length + 1));
    if (node < 0) return -1;
    tns_set32(node, 0);
    tns_set32(node + 4, value);
    std::memcpy(tns_data() + node + kTNSNodeText, text, length + 1);
    return node;
}

// An existing key keeps its node and just gets the new value, so keys stay unique ignoring case
// and the count grows for new nodes alone.
int32_t tns_list_set(int32_t list, const char *key, int32_t value) {
    if (!tns_at(list, kListName)) return -1;
    int32_t node = tns_list_find(list, key);
    if (node) {
        tns_node_set_value(node, value);
        return node;
    }
    node = tns_node_new(key, value);
    if (node < 0) return -1;
    // The new node points to the old first node before the head points to it, so the chain is
    // whole at each step.
    tns_set32(node, tns_get32(list));
    tns_set32(list, node);
    tns_set32(list + 4, tns_get32(list + 4) + 1);
    return node;
}

// Walks to the last node so that entries keep their order of arrival. *first is written only when
// the chain was empty; a failed walk or allocation leaves the chain as it was.
bool tns_chain_append(int32_t *first, const char *text, int32_t value) {
    int32_t last = 0;
    if (!tns_chain_each(*first, [&](int32_t node) {
            last = node;
            return true;
        }))
        return false;
    int32_t node = tns_node_new(text, value);
    if (node < 0) return false;
    if (last)
        tns_set32(last, node);
    else
        *first = node;
    return true;
}
