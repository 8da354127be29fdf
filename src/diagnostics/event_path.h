// Event paths: a numbered sequence of events (location, function, stack
// depth, description) that a diagnostic may carry on its annotated_location
// to explain how a problem arises. After the diagnostic is printed the
// text output hands the path to its on_print_path hook. event_list_path is the
// one concrete path: it formats each event's text once, when the event is
// appended, through a borrowed printer.
#pragma once

#include "diagnostics/text_printer.h"
#include "locations/line_map.h"
#include "locations/rich_location.h"
#include "support/vec.h"

namespace orv {

class path_event {
public:
    virtual ~path_event() = default;
    virtual location_t event_location() const = 0;
    // An opaque handle of the event's function, compared by identity only.
    virtual const void *event_function() const = 0;
    virtual int event_depth() const = 0;
    // The description; the caller does not own it.
    virtual label_string event_text() const = 0;
};

class event_path {
public:
    virtual ~event_path() = default;
    virtual unsigned count_events() const = 0;
    virtual const path_event &event_at(unsigned index) const = 0;
    // Whether some event lies in another function or at another depth than
    // event 0; false for an empty path.
    bool crosses_functions() const;
};

class recorded_path_event final : public path_event {
public:
    recorded_path_event(location_t location, const void *function, int depth, const char *text);
    ~recorded_path_event() override;
    recorded_path_event(const recorded_path_event &) = delete;
    recorded_path_event &operator=(const recorded_path_event &) = delete;
    location_t event_location() const override { return location_; }
    const void *event_function() const override { return function_; }
    int event_depth() const override { return depth_; }
    label_string event_text() const override { return label_string{text_, false}; }

private:
    location_t location_;
    const void *function_;
    int depth_;
    char *text_;
};

class event_list_path final : public event_path {
public:
    explicit event_list_path(text_printer *printer) : printer_(printer) {}
    ~event_list_path() override;
    event_list_path(const event_list_path &) = delete;
    event_list_path &operator=(const event_list_path &) = delete;
    unsigned count_events() const override { return vec_length(events_); }
    const path_event &event_at(unsigned index) const override { return *(*events_)[index]; }
    // Formats FORMAT (translated first) with its arguments and appends the
    // event; returns its index.
    unsigned append_event(location_t location, const void *function, int depth, const char *format,
                          ...);

private:
    vec<recorded_path_event *> *events_ = nullptr;
    text_printer *printer_;
};

}  // namespace orv
