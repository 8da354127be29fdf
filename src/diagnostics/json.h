// JSON values: a tree of nodes that owns its children (deleting the root
// deletes the tree), printed on one line through a text_printer. The output
// is valid JSON: strings and keys are escaped (control characters as
// \u00XX), a float that is not finite prints as null, and floats print with
// '.' whatever the locale. An object keeps its members in a small vector
// and prints them in the order of the slots that a hash table of 13 slots
// (support/hash_table.h) given its keys by the same calls of set gives
// them, not in insertion order. Null arguments are fatal assertions;
// allocation failures exit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diagnostics/text_printer.h"
#include "support/vec.h"

namespace orv {

enum json_kind : int {
    JSON_OBJECT = 0,
    JSON_ARRAY = 1,
    JSON_INTEGER = 2,
    JSON_FLOAT = 3,
    JSON_STRING = 4,
    JSON_TRUE = 5,
    JSON_FALSE = 6,
    JSON_NULL = 7
};

class json_node {
public:
    virtual ~json_node() = default;
    virtual json_kind node_kind() const = 0;
    virtual void print(text_printer *printer) const = 0;
    // Prints the node through a temporary printer on STREAM and flushes it;
    // an array's text goes to STREAM in pieces as its elements are printed,
    // so that a large document is never held whole.
    void write_to_stream(std::FILE *stream) const;

protected:
    // As print, handing PRINTER's text to its stream on the way where the
    // node can.
    virtual void print_in_pieces(text_printer *printer) const { print(printer); }
};

// One member of an object: an owned copy of the key and the owned node.
struct json_member {
    char *key;
    json_node *node;
};

class json_object : public json_node {
public:
    json_object();
    ~json_object() override;
    json_kind node_kind() const override { return JSON_OBJECT; }
    void print(text_printer *printer) const override;
    // Stores NODE under KEY (copied); a node already there is deleted.
    void set(const char *key, json_node *node);
    // The node under KEY, or null.
    json_node *get(const char *key);

private:
    vec<json_member> *members_ = nullptr;  // in the order first set
    // The number of members at each set of a key already there, which may
    // grow the table that orders them; null when there was none.
    vec<uint32_t> *resets_ = nullptr;
};

class json_array : public json_node {
public:
    ~json_array() override;
    json_kind node_kind() const override { return JSON_ARRAY; }
    void print(text_printer *printer) const override;
    void append(json_node *node);
    // Removes the last element, which must exist, and hands it to the
    // caller.
    json_node *take_last();

protected:
    void print_in_pieces(text_printer *printer) const override;

private:
    vec<json_node *> *elements_ = nullptr;
};

class json_integer : public json_node {
public:
    explicit json_integer(int32_t value) : value_(value) {}
    json_kind node_kind() const override { return JSON_INTEGER; }
    void print(text_printer *printer) const override;

private:
    int32_t value_;
};

class json_float : public json_node {
public:
    explicit json_float(double value) : value_(value) {}
    json_kind node_kind() const override { return JSON_FLOAT; }
    void print(text_printer *printer) const override;

private:
    double value_;
};

class json_string : public json_node {
public:
    explicit json_string(const char *text);
    ~json_string() override;
    json_kind node_kind() const override { return JSON_STRING; }
    void print(text_printer *printer) const override;

private:
    char *text_;
};

// true, false or null.
class json_literal : public json_node {
public:
    explicit json_literal(json_kind kind) : kind_(kind) {}
    json_kind node_kind() const override { return kind_; }
    void print(text_printer *printer) const override;

private:
    json_kind kind_;
};

// A value printed before: its JSON text, kept and printed as it is, so that
// what a finished part of a document costs until the document is written
// is its text.
class json_printed : public json_node {
public:
    // Prints NODE through PRINTER, which must hold no text, keeps the text
    // and clears PRINTER's.
    json_printed(const json_node &node, text_printer *printer);
    ~json_printed() override;
    json_kind node_kind() const override { return kind_; }
    void print(text_printer *printer) const override;

private:
    char *text_;
    size_t length_;
    json_kind kind_;
};

}  // namespace orv
