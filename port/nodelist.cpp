// The hook list: a plain doubly linked list behind a sentinel node.
#include "port/nodelist.h"

#include <cstdlib>

extern "C" {

// list must not be null: the walk to the last node dereferences it at once. Since it walks, any
// node of the list may be passed, not only the sentinel.
tagListNode* AddList(tagListNode* list, void* data)
{
    tagListNode* last = list;
    while (last->next != nullptr)
        last = last->next;
    tagListNode* node = static_cast<tagListNode*>(std::malloc(sizeof(tagListNode)));
    if (node == nullptr)
        return nullptr;
    node->prev = last;
    node->next = nullptr;
    node->data = data;
    last->next = node;
    return node;
}

void RemoveList(tagListNode* list, void* data)
{
    if (list == nullptr)
        return;
    // The search runs from the head, so with duplicate data only the first match is unlinked and
    // later ones stay.
    tagListNode* node = FindHeadList(list);
    for (; node != nullptr; node = node->next) {
        if (node->data != data)
            continue;
        // Each end is checked apart, so unlinking the last node leaves its predecessor's next
        // null.
        if (node->prev != nullptr)
            node->prev->next = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        std::free(node);
        return;
    }
}

tagListNode* FindHeadList(tagListNode* node)
{
    if (node == nullptr)
        return nullptr;
    // Null comes back only for null input.
    while (node->prev != nullptr)
        node = node->prev;
    return node;
}

tagListNode* FindTailList(tagListNode* node)
{
    if (node == nullptr)
        return nullptr;
    while (node->next != nullptr)
        node = node->next;
    return node;
}

}  // extern "C"
