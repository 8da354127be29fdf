// The splay tree: top-down splaying, insertion at the root, ordered walks.
#include "diagnostics/splay_tree.h"

#include <cstdlib>
#include <cstring>

#include "support/xalloc.h"

namespace orv {

// Creates an empty tree; a null key or value release function means keys or values are never
// released by the tree.
splay_tree *splay_tree_new(splay_compare_fn compare, splay_key_release_fn release_key,
                           splay_value_release_fn release_value)
{
    splay_tree *tree = static_cast<splay_tree *>(malloc_or_exit(sizeof(splay_tree)));
    tree->root = nullptr;
    tree->compare = compare;
    tree->release_key = release_key;
    tree->release_value = release_value;
    return tree;
}

// Releases the key and value through the tree's release functions, where set, before freeing the
// node itself.
static void release_node(splay_tree *tree, splay_node *node)
{
    if (tree->release_key != nullptr)
        tree->release_key(node->key);
    if (tree->release_value != nullptr)
        tree->release_value(node->value);
    std::free(node);
}

// Frees the nodes without recursion: walk_link serves as a stack of nodes still to free. Each
// node's children are pushed before the node is released, so no pointer is read from freed memory.
void splay_tree_delete(splay_tree *tree)
{
    splay_node *pending = tree->root;
    if (pending != nullptr)
        pending->walk_link = nullptr;
    while (pending != nullptr) {
        splay_node *node = pending;
        pending = node->walk_link;
        if (node->left != nullptr) {
            node->left->walk_link = pending;
            pending = node->left;
        }
        if (node->right != nullptr) {
            node->right->walk_link = pending;
            pending = node->right;
        }
        release_node(tree, node);
    }
    std::free(tree);
}

// Brings the node with KEY, or the last node met while searching for it, to
// the root.
static void splay(splay_tree *tree, splay_key key)
{
    splay_node *root = tree->root;
    if (root == nullptr)
        return;
    // The header collects the two side trees: header.right ends up as the root of the part with
    // smaller keys and header.left as the root of the part with larger keys, since left_max and
    // right_min start at the header.
    splay_node header = {};
    splay_node *left_max = &header;   // the largest node of the left part
    splay_node *right_min = &header;  // the smallest node of the right part
    for (;;) {
        int order = tree->compare(key, root->key);
        if (order < 0) {
            if (root->left == nullptr)
                break;
            // Two steps left in a row (zig-zig): rotating first keeps the splayed path about half
            // as deep.
            if (tree->compare(key, root->left->key) < 0) {
                splay_node *child = root->left;  // rotate right
                root->left = child->right;
                child->right = root;
                root = child;
                if (root->left == nullptr)
                    break;
            }
            right_min->left = root;  // link right
            right_min = root;
            root = root->left;
        } else if (order > 0) {
            if (root->right == nullptr)
                break;
            if (tree->compare(key, root->right->key) > 0) {
                splay_node *child = root->right;  // rotate left
                root->right = child->left;
                child->left = root;
                root = child;
                if (root->right == nullptr)
                    break;
            }
            left_max->right = root;  // link left
            left_max = root;
            root = root->right;
        } else {
            break;
        }
    }
    // Reassembly: the splayed node's subtrees join the side trees, and the side trees become its
    // children, keeping key order.
    left_max->right = root->left;
    right_min->left = root->right;
    root->left = header.right;
    root->right = header.left;
    tree->root = root;
}

splay_node *splay_tree_insert(splay_tree *tree, splay_key key, void *value)
{
    splay(tree, key);
    splay_node *root = tree->root;
    // After the splay the root is KEY itself or its nearest neighbour in the tree. A negative
    // order means root < KEY, so the root and its left subtree go under the new node's left.
    // Example: root 20 with right child 30, inserting 25 gives 25 with left 20 and right 30.
    int order = root != nullptr ? tree->compare(root->key, key) : 0;
    if (root != nullptr && order == 0) {
        // On a duplicate key only the value is replaced; the stored key stays, and the passed key
        // is neither stored nor released.
        if (tree->release_value != nullptr)
            tree->release_value(root->value);
        root->value = value;
        return root;
    }
    splay_node *node = static_cast<splay_node *>(malloc_or_exit(sizeof(splay_node)));
    node->key = key;
    node->value = value;
    node->left = node->right = node->walk_link = nullptr;
    if (root != nullptr) {
        if (order < 0) {
            node->left = root;
            node->right = root->right;
            root->right = nullptr;
        } else {
            node->right = root;
            node->left = root->left;
            root->left = nullptr;
        }
    }
    tree->root = node;
    return node;
}

splay_node *splay_tree_lookup(splay_tree *tree, splay_key key)
{
    splay(tree, key);
    if (tree->root != nullptr && tree->compare(tree->root->key, key) == 0)
        return tree->root;
    return nullptr;
}

splay_node *splay_tree_successor(splay_tree *tree, splay_key key)
{
    splay(tree, key);
    splay_node *node = tree->root;
    if (node == nullptr)
        return nullptr;
    // A root greater than KEY is the successor, because splaying leaves the nearest key at the
    // root. Otherwise the successor is the leftmost node of the right subtree. Example: keys 10,
    // 20, 30 with KEY 20 give 30.
    if (tree->compare(node->key, key) > 0)
        return node;
    node = node->right;
    if (node != nullptr)
        while (node->left != nullptr)
            node = node->left;
    return node;
}

// Unlike the other lookups, this does not splay, so the tree's shape is left unchanged.
splay_node *splay_tree_min(splay_tree *tree)
{
    splay_node *node = tree->root;
    if (node != nullptr)
        while (node->left != nullptr)
            node = node->left;
    return node;
}

// An in-order walk that uses walk_link as its stack and reads right links after each visit. VISIT
// must therefore not insert into or look up in the same tree, since those calls splay it and
// change the links.
int splay_tree_foreach(splay_tree *tree, int (*visit)(splay_node *node, void *data), void *data)
{
    splay_node *stack = nullptr;
    splay_node *node = tree->root;
    for (;;) {
        for (; node != nullptr; node = node->left) {
            node->walk_link = stack;
            stack = node;
        }
        if (stack == nullptr)
            return 0;
        node = stack;
        stack = node->walk_link;
        int result = visit(node, data);
        if (result != 0)
            return result;
        node = node->right;
    }
}

int splay_compare_strings(splay_key a, splay_key b)
{
    return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}

// The ints are carried in the key word itself and ordered by their difference.
int splay_compare_ints(splay_key a, splay_key b)
{
    return static_cast<int>(static_cast<intptr_t>(a)) - static_cast<int>(static_cast<intptr_t>(b));
}

}  // namespace orv
