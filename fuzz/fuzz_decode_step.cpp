// The frame decoding step on arbitrary frame sequences: any frame type and
// quality bit, a mode change at any frame, long runs of one frame (no-data
// and SID runs), decoder homing frames. Every slot appends exactly 160
// samples of 13-bit resolution, and a decoder reset midway decodes the rest
// exactly as a new decoder does.
//
// Input: byte 0 is the slot after which the decoder is reset; then per frame
// a control byte (FT in bits 7-4, Q in bit 3, bit 2: the homing frame of FT's
// mode instead of the data, bits 1-0: the frame is played 1, 3, 10 or 40
// times), then the frame's speech octets (missing ones read as zero).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "check.h"
#include "decoding/decode_step.h"
#include "driver/speech_output.h"
#include "homing_frames.h"
#include "rtpdump_fixture.h"

namespace {

constexpr int MAX_SLOTS = 64;
constexpr int RUN_LENGTHS[4] = {1, 3, 10, 40};

using Record = std::vector<std::uint8_t>;

std::vector<Record> frames_of(const std::uint8_t* data, std::size_t size) {
    static const std::vector<Record> homing = load_homing_frames();
    std::vector<Record> slots;
    std::size_t at = 1;
    while (at < size && slots.size() < MAX_SLOTS) {
        const std::uint8_t control = data[at++];
        const int ft = control >> 4;
        Record record;
        if ((control & 0x04) != 0 && ft < 8) {
            record = homing[ft];
            record[0] = static_cast<std::uint8_t>((record[0] & ~0x04) | (control & 0x08) >> 1);
        } else {
            record.push_back(static_cast<std::uint8_t>(ft << 3 | (control & 0x08) >> 1));
            for (int k = 0; k < fixture::frame_octets(ft); ++k) record.push_back(at < size ? data[at++] : 0);
        }
        for (int n = 0; n < RUN_LENGTHS[control & 3] && slots.size() < MAX_SLOTS; ++n) slots.push_back(record);
    }
    return slots;
}

// Decodes records[from, to) with context into samples, checking every slot.
void decode(SpeechOutput* context, const std::vector<Record>& records, std::size_t from, std::size_t to,
            std::vector<std::int16_t>* samples) {
    static std::int16_t buffer[MAX_SLOTS * AMR_FRAME_SAMPLES];
    std::FILE* output = fmemopen(buffer, sizeof buffer, "wb");
    FUZZ_CHECK(output != nullptr);
    for (std::size_t i = from; i < to; ++i) {
        // Each record in a buffer of exactly its size: reading past it is caught.
        std::uint8_t* exact = new std::uint8_t[records[i].size()];
        std::memcpy(exact, records[i].data(), records[i].size());
        decode_slot(context, exact, output);
        delete[] exact;
        FUZZ_CHECK(std::ftell(output) == static_cast<long>((i - from + 1) * 2 * AMR_FRAME_SAMPLES));
    }
    FUZZ_CHECK(context->lost_slots == 0);
    std::fclose(output);
    const std::size_t count = (to - from) * AMR_FRAME_SAMPLES;
    samples->assign(buffer, buffer + count);
    for (std::int16_t sample : *samples) FUZZ_CHECK((sample & 7) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    const std::vector<Record> records = frames_of(data, size);
    const std::size_t reset_after = data[0] < records.size() ? data[0] : records.size();

    SpeechOutput running;
    decode_setup(&running);
    std::vector<std::int16_t> before;
    decode(&running, records, 0, reset_after, &before);
    SpeechDecoderState* const used = running.decoder.amr_nb.decoder;
    Speech_Decode_Frame_reset(used);
    FUZZ_CHECK(Speech_Decode_Frame_previous_mode(used) == MODE_475);

    // The reset decoder behind a step in its starting state, against a new one.
    SpeechOutput reset;
    decode_setup(&reset);
    decode_teardown(&reset);
    reset.decoder.amr_nb.decoder = used;
    SpeechOutput fresh;
    decode_setup(&fresh);
    std::vector<std::int16_t> after_reset;
    std::vector<std::int16_t> after_new;
    decode(&reset, records, reset_after, records.size(), &after_reset);
    decode(&fresh, records, reset_after, records.size(), &after_new);
    FUZZ_CHECK(after_reset == after_new);
    decode_teardown(&reset);
    decode_teardown(&fresh);
    return 0;
}
