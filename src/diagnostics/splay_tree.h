// A self-adjusting binary search tree (Sleator and Tarjan): every lookup
// first splays the node with the key, or the last node met, to the root, so
// that keys used again soon are found near the top. Keys are words (a
// pointer or an integer) ordered by the tree's compare function; the key and
// value release functions, when given, run on replaced values and when the
// tree is deleted. Walks use each node's walk link as an explicit stack.
#pragma once

#include <cstdint>

namespace orv {

using splay_key = uintptr_t;
using splay_compare_fn = int (*)(splay_key a, splay_key b);
using splay_key_release_fn = void (*)(splay_key key);
using splay_value_release_fn = void (*)(void *value);

struct splay_node {
    splay_key key;
    void *value;
    splay_node *left;
    splay_node *right;
    splay_node *walk_link;
};

struct splay_tree {
    splay_node *root;
    splay_compare_fn compare;
    splay_key_release_fn release_key;
    splay_value_release_fn release_value;
};

splay_tree *splay_tree_new(splay_compare_fn compare, splay_key_release_fn release_key,
                           splay_value_release_fn release_value);
// Releases every key and value and frees the nodes and the tree.
void splay_tree_delete(splay_tree *tree);
// Stores VALUE under KEY; a value already there is released and replaced.
splay_node *splay_tree_insert(splay_tree *tree, splay_key key, void *value);
splay_node *splay_tree_lookup(splay_tree *tree, splay_key key);
// The node with the smallest key greater than KEY, or null.
splay_node *splay_tree_successor(splay_tree *tree, splay_key key);
splay_node *splay_tree_min(splay_tree *tree);
// Calls VISIT on every node in key order; a non-zero result stops the walk
// and is returned.
int splay_tree_foreach(splay_tree *tree, int (*visit)(splay_node *node, void *data), void *data);

// Compare functions for keys that are C strings and keys that are ints.
int splay_compare_strings(splay_key a, splay_key b);
int splay_compare_ints(splay_key a, splay_key b);

}  // namespace orv
