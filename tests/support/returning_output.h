// A diagnostic output for tests of what a fatal error leaves behind: it hands
// everything on to the engine's output and, at the shutdown before a fatal
// error's exit, jumps back to the test through its jump buffer instead, as
// the fuzz targets' output does, leaving the frames in between without
// destroying anything in them.
#pragma once

#include <setjmp.h>

#include "diagnostics/diagnostic.h"

namespace orv {

class returning_output final : public diagnostic_output {
public:
    returning_output(diagnostic_output *inner, sigjmp_buf &back) : inner_(inner), back_(back) {}
    ~returning_output() override { delete inner_; }
    void emit(diagnostic_engine *engine, const diagnostic &shown) override
    {
        inner_->emit(engine, shown);
    }
    void finish(diagnostic_engine *engine, bool run_complete) override
    {
        if (ended_)
            return;
        ended_ = true;
        inner_->finish(engine, run_complete);
        siglongjmp(back_, 1);
    }
    diagnostic_output *wrapped() const override { return inner_; }

private:
    diagnostic_output *inner_;
    sigjmp_buf &back_;
    bool ended_ = false;
};

}  // namespace orv
