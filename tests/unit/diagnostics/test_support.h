// Helpers shared by the diagnostics tests: environment variables set for one
// scope, the standard error stream or standard input on a pseudo-terminal,
// a restorable colour table, and an error with a note under it as an output
// receives them.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "diagnostics/color.h"
#include "diagnostics/diagnostic.h"

namespace orv::test {

// Sets (or, with a null value, unsets) a variable and restores it.
class scoped_env {
public:
    scoped_env(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~scoped_env()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Puts a pseudo-terminal of the given width on descriptor FD and restores
// the descriptor afterwards.
class descriptor_on_pty {
public:
    descriptor_on_pty(int fd, unsigned short columns) : fd_(fd)
    {
        winsize size = {};
        size.ws_row = 24;
        size.ws_col = columns;
        ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
        saved_ = dup(fd);
        if (ok_)
            dup2(slave_, fd);
    }
    ~descriptor_on_pty()
    {
        dup2(saved_, fd_);
        close(saved_);
        if (ok_) {
            close(slave_);
            close(master_);
        }
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
    bool ok_ = false;
};

// Restores the default colour sequences, freeing overrides.
class color_table_guard {
public:
    color_table_guard()
    {
        for (int i = 0; i < 15; i++)
            if (!color_table[i].owned)
                saved_[i] = color_table[i].sequence;
    }
    ~color_table_guard()
    {
        for (int i = 0; i < 15; i++) {
            if (color_table[i].owned) {
                std::free(const_cast<char *>(color_table[i].sequence));
                color_table[i].sequence = saved_[i];
                color_table[i].owned = 0;
            }
        }
    }

private:
    const char *saved_[15] = {};
};

// An error at WHERE whose text is made of PARENT_PARTS, with one note
// "inner" under it, as the engine hands them to its output (`parent`).
struct error_with_note {
    error_with_note(annotated_location *where, const char *const *parent_parts, const char *text)
    {
        parent_record.location = child_record.location = where;
        parent_record.kind = kind_error;
        child_record.kind = kind_note;
        child = {&child_record, kind_note, kind_note, where,   "inner", {child_parts, nullptr, 0},
                 nullptr,       nullptr,   0,         nullptr, nullptr, 0};
        parent = {
            &parent_record, kind_error, kind_error, where,   text,   {parent_parts, nullptr, 0},
            nullptr,        nullptr,    0,          nullptr, &child, 1};
    }
    error_with_note(const error_with_note &) = delete;
    error_with_note &operator=(const error_with_note &) = delete;

    diagnostic_record parent_record{}, child_record{};
    const char *child_parts[2] = {"inner", nullptr};
    diagnostic child{}, parent{};
};

}  // namespace orv::test
