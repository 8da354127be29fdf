// The input of the diagnostics fuzz targets: a source file, written to a
// file of its own, and a script of diagnostics over it with ranges, labels
// and fix-its, which the targets report through the global engine.
//
// Input: a switches byte (bit 0 line numbers, bit 1 labels, bit 2 colours,
// bit 3 the ruler, bits 4 to 7 the width limit: 0 none, else 4 x the
// value), a byte with the file's length, the file, then records of five
// bytes (operation, line, first column, second column, text length) each
// followed by its text. Operation bits 0 and 1: 0 reports the diagnostic
// built so far and starts one at the line and first column, 1 inserts the
// text there, 2 replaces the columns by it, 3 adds the columns as a range
// labelled by the text. A text of length 0 with bit 2 of the operation set
// is a newline alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/report.h"
#include "diagnostics/source_cache.h"
#include "diagnostics/source_locus.h"
#include "diagnostics/text_output.h"
#include "locations/line_map.h"
#include "locations/rich_location.h"
#include "temp_dir.h"

namespace orv::fuzz {

// A file under the temporary directory, one per process.
inline const std::string &source_path()
{
    static const std::string path = [] {
        return orv::test::temp_dir() + "/orv-diagnostics-fuzz-" + std::to_string(getpid()) + ".c";
    }();
    return path;
}

class diagnostics_case {
public:
    // Reads the input; false when it is too short to hold a file.
    bool read(const uint8_t *data, size_t size, const char *file_name)
    {
        if (size < 2 || size - 2 < data[1])
            return false;
        switches = data[0];
        source.assign(reinterpret_cast<const char *>(data + 2), data[1]);
        script.assign(data + 2 + data[1], data + size);
        name = file_name;
        line_count = 1;
        longest = 0;
        size_t length = 0;
        for (char c : source) {
            length = c == '\n' ? 0 : length + 1;
            line_count += c == '\n';
            longest = length > longest ? length : longest;
        }
        linemap_table_init(&table, BUILTINS_LOCATION);
        linemap_new_file_map(&table, LC_ENTER, 0, name.c_str(), 1);
        unsigned hint = unsigned(longest) + 8;
        for (int line = 1; line <= line_count + 1; line++) {
            linemap_begin_line(&table, line, hint);
            linemap_column_location(&table, hint - 1);
        }
        global_linemap_table = &table;
        return true;
    }

    ~diagnostics_case()
    {
        source_cache_teardown();
        global_linemap_table = nullptr;
        linemap_free_table(&table);
    }

    // Runs the script, handing each diagnostic to REPORT.
    void run(const std::function<void(annotated_location *, const std::string &)> &report)
    {
        std::vector<fixed_text_labeler *> labelers;
        std::vector<std::string *> labels;
        annotated_location *where = nullptr;
        std::string message;
        size_t at = 0;
        while (at + 5 <= script.size()) {
            const uint8_t *record = &script[at];
            at += 5;
            size_t length = record[4] % 8;
            if (at + length > script.size())
                break;
            std::string text(reinterpret_cast<const char *>(&script[at]), length);
            at += length;
            if (length == 0 && (record[0] & 4) != 0)
                text = "\n";
            int line = 1 + record[1] % (line_count + 1);
            unsigned first = 1 + record[2] % unsigned(longest + 3);
            unsigned second = 1 + record[3] % unsigned(longest + 3);
            if (second < first)
                std::swap(first, second);
            int operation = record[0] & 3;
            if (operation == 0 || where == nullptr) {
                if (where != nullptr)
                    report(where, message);
                delete where;
                where = new annotated_location(&table, at_column(line, first), nullptr);
                message = text;
                continue;
            }
            if (operation == 1) {
                where->fixit_insert_before(at_column(line, first), text.c_str());
            } else if (operation == 2) {
                where->fixit_replace_span(at_column(line, first), at_column(line, second),
                                          text.c_str());
            } else {
                labels.push_back(new std::string(text));
                labelers.push_back(new fixed_text_labeler(labels.back()->c_str()));
                where->append_range(linemap_attach_range(&table, at_column(line, first),
                                                         at_column(line, first),
                                                         at_column(line, second), nullptr),
                                    range_without_caret, labelers.back());
            }
        }
        if (where != nullptr)
            report(where, message);
        delete where;
        for (fixed_text_labeler *labeler : labelers)
            delete labeler;
        for (std::string *label : labels)
            delete label;
    }

    // The settings of the engine's text output.
    void set_switches(diagnostic_engine *engine) const
    {
        text_output *text = text_output_of(engine);
        text->options.show_caret = true;
        text->options.show_line_numbers = (switches & 1) != 0;
        text->options.show_labels = (switches & 2) != 0;
        text->options.colorize_source = (switches & 4) != 0;
        text->printer->show_color = (switches & 4) != 0;
        text->options.show_ruler = (switches & 8) != 0;
        text->options.caret_width_limit = (switches >> 4) == 0 ? INT32_MAX : 4 * (switches >> 4);
    }

    uint8_t switches = 0;
    std::string source;
    std::string name;

private:
    location_t at_column(int line, unsigned column)
    {
        const file_line_map *map = &table.file_maps[0];
        return linemap_location_at_line_col(&table, map, line, column);
    }

    std::vector<uint8_t> script;
    linemap_table table = {};
    int line_count = 0;
    size_t longest = 0;
};

// A fresh global engine whose output goes nowhere.
class fresh_engine {
public:
    fresh_engine()
    {
        *engine = diagnostic_engine{};
        program_name = "orv++";
        diagnostic_engine_init(engine, 10);
        sink_ = std::fopen("/dev/null", "w");
        text_output_of(engine)->printer->buffer->stream = sink_;
    }
    ~fresh_engine()
    {
        diagnostic_engine_set_output(engine, nullptr);
        diagnostic_engine_shutdown(engine);
        std::free(engine->kind_changes);
        std::free(engine->saved_states);
        std::fclose(sink_);
    }
    fresh_engine(const fresh_engine &) = delete;
    fresh_engine &operator=(const fresh_engine &) = delete;

    diagnostic_engine *engine = global_diagnostic_engine;

private:
    std::FILE *sink_ = nullptr;
};

}  // namespace orv::fuzz
