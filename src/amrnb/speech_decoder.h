// The decoder's state behind the opaque handle of the public interface.
#pragma once

#include "amrnb/amrnb.h"

struct DecoderAmrState;
struct PostFilterState;
struct PostProcessState;

struct SpeechDecoderState {
    DecoderAmrState* decoder;
    PostFilterState* post_filter;
    PostProcessState* post_process;
    AmrMode previous_mode;  // mode of the latest frame that carried one; 0 after reset
};
