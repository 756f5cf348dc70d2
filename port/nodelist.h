// The doubly linked list that holds a port's hooks. A sentinel node, never
// freed and holding no data, heads the list; nodes are heap-allocated by
// AddList and freed by RemoveList.
#ifndef PORT_NODELIST_H
#define PORT_NODELIST_H

struct tagListNode {
    tagListNode* prev;  // null in the first node
    tagListNode* next;  // null in the last node
    void* data;         // the hook's CHook*, null in the sentinel
};

extern "C" {

// Appends a node holding data after the last node; null (list unchanged)
// when no node could be allocated.
tagListNode* AddList(tagListNode* list, void* data);
// Unlinks and frees the first node, from the head on, that holds data.
void RemoveList(tagListNode* list, void* data);
tagListNode* FindHeadList(tagListNode* node);
tagListNode* FindTailList(tagListNode* node);

}

#endif
