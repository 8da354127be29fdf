// A fresh global engine for each test, its text output's printer writing to
// a memory stream, and the program name "orv++".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/text_output.h"

namespace orv::test {

class EngineTest : public testing::Test {
protected:
    diagnostic_engine *engine = global_diagnostic_engine;

    // The engine's text output.
    text_output *text_out() const { return text_output_of(engine); }

    void SetUp() override
    {
        *engine = diagnostic_engine{};
        program_name = "orv++";
        diagnostic_engine_init(engine, 10);
        stream_ = open_memstream(&data_, &size_);
        text_out()->printer->buffer->stream = stream_;
    }

    void TearDown() override
    {
        if (diagnostic_engine_started(engine)) {
            if (text_out() != nullptr)
                text_out()->printer->buffer->stream = stream_;
            diagnostic_engine_shutdown(engine);
        }
        std::fclose(stream_);
        std::free(data_);
    }

    // What the printer has flushed so far.
    std::string output()
    {
        std::fflush(stream_);
        return std::string(data_, size_);
    }

    // Inside a death test the printer writes to the standard error stream,
    // so that the whole ending can be compared.
    void print_to_stderr() { text_out()->printer->buffer->stream = stderr; }

private:
    std::FILE *stream_ = nullptr;
    char *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace orv::test
