// Lists in the arena: a head {first node, node count, name} and nodes
// {next, value, text}.
#include "tansyl/tansyl_internal.h"

namespace {
constexpr int32_t kListName = 8;
constexpr int32_t kNodeText = 8;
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

bool tns_list_intact(int32_t list) {
    if (!tns_at(list, kListName) || !tns_text(list + kListName)) return false;
    int32_t node = tns_get32(list);
    for (int32_t count = tns_get32(list + 4); node != 0; --count) {
        if (count <= 0 || node >= tns_header()->arena_top || !tns_at(node, kNodeText) ||
            !tns_text(node + kNodeText))
            return false;
        node = tns_get32(node);
    }
    return true;
}
