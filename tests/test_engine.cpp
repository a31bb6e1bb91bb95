// The shared playout engine and its packet sources: the in-memory trace
// holds exactly what the RTP-dump source delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/playout_engine.h"
#include "engine/rtpdump_source.h"
#include "engine/trace.h"
#include "rtpdump_fixture.h"

using fixture::add_record;
using fixture::amr_packet;
using fixture::Bytes;

namespace {

// One delivered packet, with a copy of its payload.
struct Delivered {
    // In ticks of the 8 kHz sample clock, 8 to the millisecond, so the record at 5 ms in the test
    // below arrives at 40.
    std::uint32_t arrival;
    std::uint32_t timestamp;
    Bytes payload;
    bool operator==(const Delivered&) const = default;
};

// Reads until the reader returns anything but 1. The payload is copied at once, so the result does
// not depend on how long the source keeps the octets behind its pointer.
std::vector<Delivered> drain(EnginePacketReader reader, void* user) {
    std::vector<Delivered> out;
    EnginePacket packet;
    while (reader(user, &packet) == 1) {
        out.push_back({packet.arrival, packet.timestamp,
                       Bytes(packet.payload, packet.payload + packet.payload_length)});
    }
    return out;
}

// Named after this process, so that test runs side by side do not share files.
std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + std::to_string(getpid()) + "_" + name;
}

TEST(Trace, HoldsExactlyThePacketsTheFileSourceDelivers) {
    Bytes file = fixture::dump_start("#!rtpplay1.0 192.168.10.20/6000\n", 7, 8, 0x0A000001, 6000, 3);
    add_record(file, 0, Bytes(11, 0x80));               // shorter than the RTP header: skipped
    add_record(file, 5, amr_packet(1600, {7, 15, 8}));
    Bytes header_only = amr_packet(1760, {7});
    // Twelve octets is the fixed RTP header alone. The packet is still delivered, with an empty
    // payload, whereas the 11-octet record above is not delivered at all.
    header_only.resize(12);
    add_record(file, 30, header_only);                  // no payload
    add_record(file, 10, amr_packet(4294967200u, {2})); // earlier than the one before it
    Bytes cut = amr_packet(2000, {7});
    cut.resize(20);                                     // ToC claims more octets than it holds
    // 536870911 is 2^29 - 1, the largest millisecond whose tick count fits in 32 bits: times 8 it
    // is 4294967288, the arrival expected of the last packet.
    add_record(file, 536870911, cut);
    const std::string path = temp_path("engine_trace.rtp");
    fixture::write_file(path, file);

    Trace trace;
    std::string error;
    ASSERT_TRUE(trace_load(path.c_str(), &trace, &error)) << error;
    EXPECT_EQ(trace.title_address, "192.168.10.20");
    EXPECT_EQ(trace.title_port, 6000);
    EXPECT_EQ(trace.header.start_seconds, 7);
    EXPECT_EQ(trace.header.source_address, 0x0A000001);
    EXPECT_EQ(trace.header.padding, 3);

    // The file source starts at the first record, so the stream must already stand past the title
    // and header. The caller opens the stream and closes it.
    std::FILE* input = fixture::stream_past_header(file);
    ASSERT_NE(input, nullptr);
    RtpDumpSource source{};
    source.file = input;
    source.codec = &AMR_NB_CODEC;
    const std::vector<Delivered> from_file = drain(rtpdump_source_read, &source);
    std::fclose(input);

    TraceReader reader{&trace, 0};
    const std::vector<Delivered> from_memory = drain(trace_reader_read, &reader);
    // Five records were written and the short one is skipped. Checking the size first also keeps
    // the indexing below within bounds.
    ASSERT_EQ(from_file.size(), 4u);
    EXPECT_EQ(from_file[0].arrival, 40u);
    EXPECT_EQ(from_file[3].arrival, 4294967288u);
    EXPECT_TRUE(from_file[1].payload.empty());
    EXPECT_EQ(from_memory, from_file);
    // A null packet is passed on purpose: once the trace is used up the reader must return 0
    // without writing a packet.
    EXPECT_EQ(trace_reader_read(&reader, nullptr), 0);  // stays ended
    std::remove(path.c_str());
}

TEST(Trace, RefusesWhatIsNotATraceWithOneLine) {
    const std::string missing = temp_path("engine_no_such_trace.rtp");
    const std::string bad_title = temp_path("engine_bad_title.rtp");
    const std::string short_header = temp_path("engine_short_header.rtp");
    fixture::write_file(bad_title, fixture::dump_start("#!rtpplay2.0 10.0.0.1/5000\n"));
    Bytes cut = fixture::dump_start();
    // With no records added, the file ends with its binary header, so dropping three octets leaves
    // the title whole and the header incomplete.
    cut.resize(cut.size() - 3);
    fixture::write_file(short_header, cut);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "cannot open " + missing + ": No such file or directory"},
        {bad_title, "invalid RTP-dump file title"},
        {short_header, "cannot read the RTP-dump file header"},
    };
    // The trace and the error string are fresh for each case, so a message left by one refusal
    // cannot satisfy the next.
    for (const auto& c : cases) {
        Trace trace;
        std::string error;
        EXPECT_FALSE(trace_load(c.path.c_str(), &trace, &error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
    std::remove(bad_title.c_str());
    std::remove(short_header.c_str());
}

// ---------------------------------------------------------------------------
// The engine against a model that ticks through every sample, written
// straight from the description of the loop: every event and every counter.

// One packet of a generated trace, as the model sees it.
struct ModelPacket {
    // In milliseconds. The model multiplies it by 8 in 32 bits, so it must not exceed 536870911.
    std::uint32_t arrival_ms;
    std::uint32_t timestamp;
    std::vector<int> frame_types;  // one ToC entry each
    std::uint32_t seed;            // of the speech octets
    bool too_short;                // a record shorter than the RTP header
    bool header_only;              // the RTP header and nothing else
};

// The FrameRecord of entry i: ToC octet with the follow bit clear, then octets.
Bytes record_of(const ModelPacket& p, std::size_t entry) {
    // A linear congruential generator started from the packet's seed. record_of and packet_bytes
    // therefore agree on the octets without the packet storing them, and a duplicate with the same
    // seed carries the same speech.
    std::uint32_t state = p.seed * 2654435761u + 12345u;
    Bytes record{static_cast<std::uint8_t>((p.frame_types[entry] << 3) | 0x04)};
    for (std::size_t i = 0; i < p.frame_types.size(); ++i) {
        // The generator also runs through the octets of the other entries and keeps only those of
        // the wanted one. Each entry thus gets its own stretch of one sequence, as if the whole
        // payload had been generated in one go.
        for (int k = 0; k < fixture::frame_octets(p.frame_types[i]); ++k) {
            state = state * 1103515245u + 12345u;
            if (i == entry) record.push_back(static_cast<std::uint8_t>(state >> 16));
        }
    }
    return record;
}

Bytes packet_bytes(const ModelPacket& p) {
    // Gives 1 to 11 octets, so the record stays below the 12 of an RTP header whatever the seed.
    if (p.too_short) return Bytes(1 + p.seed % 11, 0x80);
    Bytes out{0x80, 97};
    // The sequence number is just the low half of the seed, so it is in no order. The model never
    // looks at it: order comes from timestamps and arrivals alone.
    fixture::put16(out, p.seed & 0xFFFF);
    fixture::put32(out, p.timestamp);
    fixture::put32(out, 0x0BADCAFE);
    if (p.header_only) return out;
    // The octet-aligned AMR payload: the mode request octet, then one ToC octet per frame, then
    // the speech octets of the frames in the same order.
    out.push_back(0xF0);
    for (std::size_t i = 0; i < p.frame_types.size(); ++i) {
        const bool last = i + 1 == p.frame_types.size();
        // The follow bit is set on each entry but the last. Type 7 gives 0xBC when another entry
        // follows and 0x3C when it is the last.
        out.push_back(static_cast<std::uint8_t>((last ? 0x00 : 0x80) | (p.frame_types[i] << 3) | 0x04));
    }
    for (std::size_t i = 0; i < p.frame_types.size(); ++i) {
        const Bytes record = record_of(p, i);
        // Skips the record's own ToC octet, which has already been written in the table above with
        // its follow bit.
        out.insert(out.end(), record.begin() + 1, record.end());
    }
    return out;
}

// Short records go into the file too, although the model drops them, so the sources have to skip
// them for the runs to agree.
Bytes dump_of(const std::vector<ModelPacket>& packets) {
    Bytes file = fixture::dump_start();
    for (const ModelPacket& p : packets) add_record(file, p.arrival_ms, packet_bytes(p));
    return file;
}

// Every observed event as one line of text, arrivals and slots in the order seen.
struct Observed {
    // The model and the engine's observer build these lines with the same two functions, so
    // comparing strings compares each reported field at once.
    std::vector<std::string> events;
    RunStatistics stats{};
    std::uint32_t instant_shift = 0;  // taken off every playout instant seen
    int stale_frames = 0;             // stored and never played
    std::uint64_t stale_ticks = 0;    // the sample time they held
    std::uint32_t duplicates_discarded = 0;
};

std::string hex(const std::uint8_t* bytes, int count) {
    std::string out;
    // Room for two digits and the terminating null. With a count of 0 nothing is read, so the
    // pointer may then be null.
    char two[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The stale frames among those buffered, and whether the arriving frame is one.
std::string stale_text(int stale, bool never_due) {
    return " stale " + std::to_string(stale) + (never_due ? " never_due" : "");
}

std::string arrival_event(std::uint32_t arrival, std::uint32_t timestamp, std::uint32_t instant, int status,
                          int buffered, const std::string& stale, const std::uint8_t* record, int record_bytes) {
    // The instant is where the frame would play on the current schedule, for late and dropped
    // frames too. The record comes last, after the final space.
    return "rx " + std::to_string(arrival) + " ts " + std::to_string(timestamp) + " at " + std::to_string(instant) +
           " status " + std::to_string(status) + " buffered " + std::to_string(buffered) + stale + " " +
           hex(record, record_bytes);
}

std::string slot_event(std::uint32_t instant, std::uint32_t arrival, std::uint32_t timestamp, int status,
                       bool pause, int buffered, const std::string& stale, const std::uint8_t* record,
                       int record_bytes) {
    return "slot " + std::to_string(instant) + " arrival " + std::to_string(arrival) + " ts " +
           std::to_string(timestamp) + " status " + std::to_string(status) + (pause ? " pause" : "") +
           " buffered " + std::to_string(buffered) + stale + " " + hex(record, record_bytes);
}

// Where the model writes the stale count, known only once the run is over.
const std::string STALE_MARK = "\x01";

struct Model {
    // The id numbers the frames in the order they were stored, so two frames with the same
    // timestamp can still be told apart once the run is over.
    struct Stored {
        std::uint32_t timestamp;
        std::uint32_t arrival;
        Bytes record;
        int id;
    };

    // Stale frames, told after the run: those never taken out, but for frames
    // still due when the run stopped at the end of 32-bit sample time (the
    // first stored of a timestamp on the grid at or above the one due).
    static void mark_stale(Observed* out, const std::vector<std::vector<int>>& held, const std::vector<int>& arrived,
                           const std::vector<Stored>& left, std::uint32_t next_due) {
        // Indexed by id. Each stored frame has an arrival event of its own, so there are no more
        // ids than events. Frames that were played keep the initial false.
        std::vector<bool> stale(held.size() + 1, false);
        for (std::size_t k = 0; k < left.size(); ++k) {
            const Stored& f = left[k];
            // With 1760 due next, a leftover 2080 would still have had its turn, two slots later.
            // 1860 lies off the grid and 1600 is past, so neither could ever play.
            bool still_due = f.timestamp >= next_due && (f.timestamp - next_due) % 160 == 0;
            // The lookup at playout takes the first stored frame of a timestamp, so a second copy
            // behind it is stale even when its timestamp is still to come.
            for (std::size_t j = 0; j < k; ++j) still_due = still_due && left[j].timestamp != f.timestamp;
            stale[static_cast<std::size_t>(f.id)] = !still_due;
        }
        // Rewrites the events after the fact: whether a frame is stale depends on what was played
        // later, so the count at an event is taken from the ids buffered at that time.
        for (std::size_t e = 0; e < out->events.size(); ++e) {
            int count = 0;
            for (const int id : held[e]) count += stale[static_cast<std::size_t>(id)] ? 1 : 0;
            // An arrival that stored nothing has -1 here and is never marked as never due, whether
            // it was late, dropped or a duplicate.
            const bool never_due = arrived[e] >= 0 && stale[static_cast<std::size_t>(arrived[e])];
            std::string& event = out->events[e];
            event.replace(event.find(STALE_MARK), STALE_MARK.size(), stale_text(count, never_due));
        }
    }

    // Tick by tick: the end test, the intake, the playout, one tick.
    // discard: the de-duplicating receiver, which discards a frame whose
    // timestamp is stored or was played.
    static Observed run(const std::vector<ModelPacket>& all, std::uint32_t buffering_time, std::size_t slots,
                        bool discard = false) {
        std::vector<const ModelPacket*> packets;  // records shorter than the RTP header are not there
        for (const ModelPacket& p : all) {
            if (!p.too_short) packets.push_back(&p);
        }
        Observed out;
        RunStatistics& s = out.stats;
        // With nothing delivered there is no first packet to set the clock, so the result has no
        // events and zero counters.
        if (packets.empty()) return out;

        // Kept in timestamp order, equal timestamps in order of arrival. Both the playout lookup
        // and mark_stale rely on the first copy standing in front.
        std::vector<Stored> buffer;
        std::set<std::uint32_t> played;
        std::vector<std::vector<int>> held;  // per event, the frames buffered after it
        std::vector<int> arrived;            // per event, the frame stored by it, or -1
        int stored = 0;
        std::uint32_t latest_arrival = 0;
        // Held in 64 bits, because the last slot before the end of 32-bit sample time can end
        // beyond it.
        std::uint64_t slots_end = 0;
        // Must be called once per event, after the buffer has changed, so that held and arrived
        // stay in step with the list of events and the snapshot includes a frame just stored.
        const auto note_event = [&](int id) {
            held.emplace_back();
            for (const Stored& f : buffer) held.back().push_back(f.id);
            arrived.push_back(id);
        };
        std::size_t pending = 0;
        bool input_available = true;
        // The run starts at the first packet's arrival, not at zero.
        std::uint32_t clock = packets[0]->arrival_ms * 8;
        // The buffering time is read as signed, so it can be negative. Clamping in 64 bits keeps
        // the first slot in range: arrival 0 with -320 gives 0, and 4294967288 with 320 gives
        // 4294967295.
        const std::int64_t first = std::int64_t{clock} + static_cast<std::int32_t>(buffering_time);
        std::uint32_t next_playout = static_cast<std::uint32_t>(std::clamp<std::int64_t>(first, 0, UINT32_MAX));
        // The grid hangs on the first delivered packet's timestamp, even if that packet has no
        // payload or is not the earliest in the call.
        std::uint32_t next_due = packets[0]->timestamp;
        // Slots that find no frame report the arrival of the last frame played. Until one has been
        // played, that is the first packet's arrival.
        std::uint32_t last_arrival = clock;
        bool last_was_sid = false;
        std::uint32_t tail_slots = 0;  // once the input has ended: slots until the last frame that can play
        // Packets are counted when read, one ahead of their arrival. A packet still waiting when
        // sample time runs out is therefore already in the count.
        s.packets_received = 1;

        for (;;) {
            // Stale frames alone must not keep the run going. The buffer may still hold them, but
            // once tail_slots is 0 none of its frames can play.
            if (!input_available && (buffer.empty() || tail_slots == 0)) break;
            // Intake comes before playout in a tick, so a frame arriving exactly at its slot's
            // instant still plays. Packets are taken in file order: one with an earlier arrival
            // than its predecessor waits for that predecessor, and keeps its own arrival time.
            while (input_available && packets[pending]->arrival_ms * 8 <= clock) {
                const ModelPacket& p = *packets[pending];
                const std::uint32_t arrival = p.arrival_ms * 8;
                // Needs the maximum, since records out of arrival order can make the last packet
                // read an early one.
                latest_arrival = std::max(latest_arrival, arrival);
                for (std::size_t i = 0; !p.header_only && i < p.frame_types.size(); ++i) {
                    ++s.frames_received;
                    // A type without speech octets counts as received but gives no event and takes
                    // no buffer slot. Its position still moves the timestamp of the entries after
                    // it by 160.
                    if (fixture::frame_octets(p.frame_types[i]) == 0) continue;
                    const std::uint32_t ts = p.timestamp + 160 * static_cast<std::uint32_t>(i);
                    const Bytes record = record_of(p, i);
                    int status = 0;
                    int id = -1;
                    const bool stored_copy = std::any_of(buffer.begin(), buffer.end(),
                                                         [ts](const Stored& f) { return f.timestamp == ts; });
                    // For a late frame only a played timestamp makes it a duplicate; one whose
                    // slot went by empty is simply late. The test comes before the buffer-full
                    // test, so a copy reaching a full buffer is discarded, not dropped.
                    if (discard && (ts < next_due ? played.count(ts) != 0 : stored_copy)) {
                        ++out.duplicates_discarded;
                        status = 3;
                    } else if (ts < next_due) {
                        // Timestamps are compared as plain unsigned numbers, without allowing for
                        // wrap. With 4294967200 due, a frame stamped 0 counts as late.
                        ++s.delayed_frames;
                        status = 1;
                    } else if (buffer.size() == slots) {
                        ++s.dropped_frames;
                        status = 2;
                    } else {
                        // Goes behind frames of the same timestamp, so the copy that was stored
                        // first is the one played.
                        auto at = buffer.begin();
                        while (at != buffer.end() && at->timestamp <= ts) ++at;
                        id = stored++;
                        buffer.insert(at, Stored{ts, arrival, record, id});
                    }
                    // The subtraction wraps modulo 2^32 and so also gives past instants. With 2080
                    // due at tick 800, a frame stamped 1600 gives 320, the slot it missed.
                    out.events.push_back(arrival_event(arrival, ts, next_playout + (ts - next_due), status,
                                                       static_cast<int>(buffer.size()), STALE_MARK, record.data(),
                                                       static_cast<int>(record.size())));
                    note_event(id);
                }
                if (++pending < packets.size()) {
                    ++s.packets_received;
                } else {
                    input_available = false;
                    // The last packet's frames are in the buffer by now and nothing more will be
                    // stored, so the last slot worth playing is known. With 1760 due and 2080 the
                    // highest frame on the grid, that is (2080 - 1760) / 160 + 1 = 3 slots.
                    for (const Stored& f : buffer) {
                        if (f.timestamp >= next_due && (f.timestamp - next_due) % 160 == 0) {
                            tail_slots = std::max(tail_slots, (f.timestamp - next_due) / 160 + 1);
                        }
                    }
                }
            }
            if (next_playout <= clock) {
                // A negative buffering time can put the first slot before the clock, so several
                // slots may be due at once. At clock 800 with the first slot at 480 there are 3:
                // 480, 640 and 800.
                s.frames_for_output += static_cast<std::int32_t>((clock - next_playout) / 160 + 1);
                bool time_left = true;
                do {
                    // Only an exact match plays. A frame off the 160 grid is passed over and stays
                    // in the buffer.
                    auto at = buffer.begin();
                    while (at != buffer.end() && at->timestamp != next_due) ++at;
                    // What an empty slot reports: the ToC octet for frame type 15, no data, just
                    // as record_of would build it.
                    Bytes record{0x7C};
                    int status = 2;
                    bool pause = false;
                    if (at != buffer.end()) {
                        record = at->record;
                        // Tells SID from speech by size: a SID of 5 octets plus its ToC octet
                        // makes 6, while the shortest AMR speech frame, 12 octets, makes 13.
                        status = record.size() <= 7 ? 1 : 0;
                        // Changes only when a frame plays, so the empty slots after a SID go on
                        // counting as a pause until the next speech frame.
                        last_was_sid = status == 1;
                        last_arrival = at->arrival;
                        ++s.frames_decoded;
                        played.insert(next_due);
                        buffer.erase(at);
                    } else {
                        pause = last_was_sid;
                    }
                    out.events.push_back(slot_event(next_playout, last_arrival, next_due, status, pause,
                                                    static_cast<int>(buffer.size()), STALE_MARK, record.data(),
                                                    static_cast<int>(record.size())));
                    note_event(-1);
                    slots_end = std::uint64_t{next_playout} + 160;
                    // Slots played while input was still coming are not part of the tail, so the
                    // countdown starts only once the input has ended.
                    if (!input_available && tail_slots > 0) --tail_slots;
                    // Has to be tested before the addition, which would wrap. 4294967135 is the
                    // last instant with another slot after it, at 4294967295.
                    time_left = next_playout <= UINT32_MAX - 160;
                    next_playout += 160;
                    next_due += 160;
                } while (time_left && next_playout <= clock);
                // Ends the run at the end of sample time, possibly with frames in the buffer that
                // were still due; mark_stale does not mark those.
                if (!time_left) break;
            }
            // The clock would wrap to 0 and the whole of sample time would be replayed.
            if (clock == UINT32_MAX) break;
            ++clock;
        }
        mark_stale(&out, held, arrived, buffer, next_due);
        out.stale_frames = static_cast<int>(buffer.size());
        // Leftover frames hold their slots until the last slot ends or the last packet arrives,
        // whichever is later. In the small call below, a frame stored at 30 ms with the end at 140
        // ms holds 110 ms, or 880 ticks.
        for (const Stored& f : buffer) out.stale_ticks += std::max<std::uint64_t>(slots_end, latest_arrival) - f.arrival;
        return out;
    }
};

void on_arrival(void* user, const FrameArrival* f) {
    auto* out = static_cast<Observed*>(user);
    // Taking the shift off wraps modulo 2^32 like the sum that made the instant, so a late frame's
    // past instant also comes out as in the unshifted run.
    out->events.push_back(arrival_event(f->arrival, f->timestamp, f->playout_instant - out->instant_shift,
                                        f->status, f->buffered, stale_text(f->stale, f->never_due), f->record,
                                        f->record_bytes));
}

void on_slot(void* user, const PlayedSlot* p) {
    auto* out = static_cast<Observed*>(user);
    // The record may be null. Its length is then taken as 0, so that hex does not read through the
    // pointer.
    out->events.push_back(slot_event(p->instant - out->instant_shift, p->arrival, p->timestamp, p->status,
                                     p->in_dtx_pause, p->buffered, stale_text(p->stale, false), p->record,
                                     p->record != nullptr ? p->record_bytes : 0));
}

// The buffering time comes in ticks, as the model takes it, and is turned into the milliseconds
// the engine expects. A replay that does not finish aborts the test program, since a half-filled
// result would only lead to misleading differences.
Observed engine_run(EnginePacketReader reader, void* user, std::uint32_t buffering_time, std::uint16_t slots,
                    std::uint32_t instant_shift = 0, bool reads_records = true, bool discard = false) {
    Observed out;
    out.instant_shift = instant_shift;
    const PlayoutObserver observer{on_arrival, on_slot, &out, !reads_records};
    const ReplayOutcome outcome = playout_replay(ReplaySetting{fixture::ms_for_ticks(buffering_time), slots, discard},
                                                 AMR_NB_CODEC, reader, user, &observer);
    out.duplicates_discarded = outcome.duplicates_discarded;
    if (outcome.status != REPLAY_DONE) std::abort();
    out.stats = outcome.statistics;
    out.stale_frames = outcome.stale_frames;
    out.stale_ticks = outcome.stale_ticks;
    return out;
}

// Slot events without the frame played, for an observer that reads no records.
std::vector<std::string> without_played_records(const Observed& observed) {
    std::vector<std::string> events;
    for (const std::string& e : observed.events) {
        // Empty slots have status 2 and keep their record, which is not a played frame. Arrivals
        // with status 2, the dropped ones, begin with "rx" and are left whole too.
        const bool played = e.rfind("slot ", 0) == 0 && e.find(" status 2") == std::string::npos;
        // Cuts at the last space, which stands just before the hex octets, so the other fields are
        // still compared.
        events.push_back(played ? e.substr(0, e.rfind(' ')) : e);
    }
    return events;
}

struct EngineRuns {
    Observed from_file;
    Observed from_memory;
    Observed from_split_frames;        // the loaded trace's payloads split beforehand
    Observed without_records;          // likewise, for an observer that reads no records
    Observed discarding;               // split frames, the de-duplicating receiver
};

// The engine over the file, and over the same file loaded into memory.
EngineRuns engine_runs(const std::vector<ModelPacket>& packets, std::uint32_t buffering_time,
                       std::uint16_t slots) {
    const Bytes file = dump_of(packets);
    const std::string path = temp_path("engine_model.rtp");
    fixture::write_file(path, file);
    Trace trace;
    std::string error;
    if (!trace_load(path.c_str(), &trace, &error)) std::abort();
    // The file can go as soon as it is loaded, because the replays below read the trace from
    // memory.
    std::remove(path.c_str());
    TraceReader memory{&trace, 0};
    const Observed from_memory = engine_run(trace_reader_read, &memory, buffering_time, slots);
    // Split once and shared by the three runs below. The reader points to both the trace and its
    // frames, so both must outlive those runs, and its position has to be set back to 0 between
    // them.
    TraceFrames frames;
    trace_split_frames(trace, &frames);
    TraceFrameReader split{&trace, &frames, 0};
    const Observed from_split_frames = engine_run(trace_frame_reader_read, &split, buffering_time, slots);
    split.next = 0;
    const Observed without_records = engine_run(trace_frame_reader_read, &split, buffering_time, slots, 0, false);
    split.next = 0;
    const Observed discarding = engine_run(trace_frame_reader_read, &split, buffering_time, slots, 0, true, true);

    std::FILE* input = fixture::stream_past_header(file);
    if (input == nullptr) std::abort();
    RtpDumpSource source{};
    source.file = input;
    source.codec = &AMR_NB_CODEC;
    const Observed from_file = engine_run(rtpdump_source_read, &source, buffering_time, slots);
    std::fclose(input);
    // The order must match the fields of EngineRuns, and the names unpacked in the random-trace
    // test as well. The members share one type, so a swap would compile and compare the wrong
    // runs.
    return {from_file, from_memory, from_split_frames, without_records, discarding};
}

void expect_same_stale(const Observed& a, const Observed& b) {
    EXPECT_EQ(a.stale_frames, b.stale_frames);
    EXPECT_EQ(a.stale_ticks, b.stale_ticks);
}

void expect_same_counters(const RunStatistics& a, const RunStatistics& b) {
    EXPECT_EQ(a.packets_received, b.packets_received);
    EXPECT_EQ(a.frames_received, b.frames_received);
    EXPECT_EQ(a.frames_decoded, b.frames_decoded);
    EXPECT_EQ(a.frames_for_output, b.frames_for_output);
    EXPECT_EQ(a.delayed_frames, b.delayed_frames);
    EXPECT_EQ(a.dropped_frames, b.dropped_frames);
}

// The first differing event and its neighbours, or "" when all agree.
std::string first_difference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    const std::size_t n = std::min(expected.size(), actual.size());
    std::size_t i = 0;
    while (i < n && expected[i] == actual[i]) ++i;
    // Agreement over the common length is not enough: a run that stops early or goes on too long
    // differs at the first event the other lacks.
    if (i == n && expected.size() == actual.size()) return "";
    std::string out = "event " + std::to_string(i) + " of " + std::to_string(expected.size()) + " expected / " +
                      std::to_string(actual.size()) + " seen\n";
    // Shows the first difference and two events after it. Positions past the end of either list
    // print as "(none)".
    for (std::size_t k = i; k < i + 3; ++k) {
        out += "  expected: " + (k < expected.size() ? expected[k] : std::string("(none)")) + "\n";
        out += "  seen:     " + (k < actual.size() ? actual[k] : std::string("(none)")) + "\n";
    }
    return out;
}

// A random trace: jitter, reordering (records out of arrival order too),
// loss, duplicates, off-grid timestamps, 1-3 frames a packet, empty ToC
// entries, SID frames followed by pauses, big gaps, short records; its start
// sometimes near the end of 32-bit sample time or of the timestamp range.
struct Scenario {
    std::vector<ModelPacket> packets;
    std::uint32_t buffering_time;
    std::uint16_t slots;
};

Scenario random_scenario(std::uint32_t seed) {
    // A scenario is fixed by its seed and by the order of the draws. Adding, removing or moving a
    // draw changes the rest of the trace for that seed.
    std::mt19937 rng(seed);
    auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    auto chance = [&rng](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; };

    Scenario s;
    const std::uint32_t fpp = 1 + below(3);
    // One trace in eight has 0 to 2 packets, which covers the empty trace and a call that ends at
    // once. The others have 5 to 64.
    const std::uint32_t count = below(8) == 0 ? below(3) : 5 + below(60);
    std::uint32_t start_ms = below(4) == 0 ? 0 : below(3000);
    if (below(8) == 0) start_ms = 536870911 - below(2500);  // runs into the end of sample time
    std::uint32_t ts = rng();
    // For example 0 - 480 is 4294966816. With one frame a packet and no gaps, the fourth packet is
    // then stamped 0.
    if (below(6) == 0) ts = 0u - 160 * below(40);            // timestamps wrap within the trace
    const std::uint32_t jitter_ms = below(4) == 0 ? 0 : below(250);
    const double loss = below(3) == 0 ? 0.0 : 0.1, dup = below(3) == 0 ? 0.0 : 0.1;
    const bool keep_file_order = below(3) == 0;
    const bool dtx = below(3) == 0;

    // The arrival is kept beside the packet for sorting and is written into it only at the end,
    // once it has been limited to the valid range.
    std::vector<std::pair<std::uint32_t, ModelPacket>> sent;
    std::uint32_t send_ms = start_ms;
    bool paused = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        ModelPacket p{};
        p.timestamp = ts;
        p.seed = rng();
        for (std::uint32_t f = 0; f < fpp; ++f) {
            // Mostly type 7, with one frame in five drawn from 0 to 7. The two draws below may
            // replace it, and SID, tested last, wins over an empty entry.
            int ft = below(5) == 0 ? static_cast<int>(below(8)) : 7;
            if (below(12) == 0) ft = 15;
            if (dtx && below(6) == 0) ft = 8;
            p.frame_types.push_back(ft);
        }
        if (below(25) == 0) p.timestamp += 1 + below(159);      // off the 160 grid
        p.too_short = below(30) == 0;
        p.header_only = below(30) == 0;
        const std::uint32_t arrival = send_ms + (jitter_ms ? below(jitter_ms) : 0);
        const bool sid_last = p.frame_types.back() == 8;
        // Packets lost or inside a pause are not written, but time and timestamps below still
        // advance, so they leave holes in the grid.
        if (!paused && !chance(loss)) {
            sent.push_back({arrival, p});
            // The copy has the same timestamp and seed, so it is identical, and arrives up to 99
            // ms after the first.
            if (chance(dup)) sent.push_back({arrival + below(100), p});
        }
        // A pause begins after a packet that ends in a SID, and each further packet prolongs it
        // with a chance of three in four.
        paused = dtx && (sid_last || (paused && below(4) != 0));  // a pause of discontinuous transmission
        std::uint32_t step = 20 * fpp;
        // Moves arrivals without moving timestamps, so the frames after the gap tend to come late.
        // The jump in timestamps below does the reverse and leaves slots with nothing to play.
        if (below(30) == 0) step += below(10000);                 // a big gap in time
        send_ms += step;
        ts += 160 * fpp;
        if (below(30) == 0) ts += 160 * below(400);               // a big gap in timestamps
    }
    if (!keep_file_order) {
        // Stable, so packets arriving in the same millisecond keep the order they were generated
        // in. Traces that skip the sort hold records out of arrival order.
        std::stable_sort(sent.begin(), sent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (auto& [arrival, p] : sent) {
        // Holds arrivals at the last millisecond whose tick count fits in 32 bits, so several
        // packets near the end may share it.
        p.arrival_ms = std::min<std::uint32_t>(arrival, 536870911);
        s.packets.push_back(p);
    }

    const std::int32_t buffering_ms[] = {0, 40, 100, -40, -1000, 2000, 30000};
    // Adds -1, 0 or 1 tick, so that slots also fall just before and just after arrivals: 40 ms
    // becomes 319, 320 or 321 ticks.
    std::int32_t bt = buffering_ms[below(7)] * 8 + static_cast<std::int32_t>(below(3)) - 1;
    if (start_ms > 100000 && bt < 0) bt = 1;  // a first instant held at 0 would play for 149 hours
    s.buffering_time = static_cast<std::uint32_t>(bt);
    // From a single slot, where drops are frequent, up to the engine's limit, which these short
    // traces cannot fill.
    const std::uint16_t slots[] = {1, 2, 3, 10, 50, 32767};
    s.slots = slots[below(6)];
    return s;
}

TEST(PlayoutEngine, EqualsTheTickByTickModelOnRandomTraces) {
    std::uint32_t discarded_in_all = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const Scenario s = random_scenario(seed);
        const Observed expected = Model::run(s.packets, s.buffering_time, s.slots);
        // One generated file, replayed through each source and receiver. The events are compared
        // before the counters, since the first differing event says more than a wrong total.
        const auto [from_file, from_memory, from_split_frames, without_records, discarding] =
            engine_runs(s.packets, s.buffering_time, s.slots);
        const Observed discarded = Model::run(s.packets, s.buffering_time, s.slots, true);
        const std::string where = "seed " + std::to_string(seed) + ", buffering time " +
                                  std::to_string(static_cast<std::int32_t>(s.buffering_time)) + ", slots " +
                                  std::to_string(s.slots) + "\n";
        ASSERT_EQ(first_difference(expected.events, from_file.events), "") << where;
        ASSERT_EQ(first_difference(expected.events, from_memory.events), "") << where;
        ASSERT_EQ(first_difference(expected.events, from_split_frames.events), "") << where;
        // Applied to both sides: the model has no run without records, so the played frames are
        // cut out of its text as well.
        ASSERT_EQ(first_difference(without_played_records(expected), without_played_records(without_records)), "")
            << where;
        expect_same_counters(expected.stats, from_file.stats);
        expect_same_counters(expected.stats, from_memory.stats);
        expect_same_counters(expected.stats, from_split_frames.stats);
        expect_same_counters(expected.stats, without_records.stats);
        expect_same_stale(expected, from_file);
        expect_same_stale(expected, from_split_frames);
        expect_same_stale(expected, without_records);
        EXPECT_EQ(expected.duplicates_discarded, 0u);
        ASSERT_EQ(first_difference(discarded.events, discarding.events), "") << where << "discarding duplicates\n";
        expect_same_counters(discarded.stats, discarding.stats);
        expect_same_stale(discarded, discarding);
        EXPECT_EQ(discarded.duplicates_discarded, discarding.duplicates_discarded);
        discarded_in_all += discarding.duplicates_discarded;
        // The counter checks do not stop the test by themselves. This ends it at the first failing
        // seed and names the scenario.
        if (HasFailure()) FAIL() << where;
    }
    // Guards against a vacuous pass: if the generated traces held no duplicates, the discarding
    // receiver would have been compared on nothing it does differently.
    EXPECT_GT(discarded_in_all, 0u);
}

TEST(PlayoutEngine, HugeBufferingTimesOnlyShiftThePlayout) {
    // With every packet in before the first slot, a buffering time of 10^8 ms
    // or the largest one plays exactly what one just past the last arrival
    // plays, later: the idle time between is skipped, not ticked through.
    int compared = 0;
    // Runs until 30 scenarios have been compared, not over 30 seeds, because some are skipped.
    for (std::uint32_t seed = 1; compared < 30; ++seed) {
        const Scenario s = random_scenario(seed);
        // Traces that start near the end of sample time are left out: the shifted instants would
        // not fit in 32 bits.
        if (s.packets.empty() || s.packets.front().arrival_ms > 100000) continue;
        std::uint32_t last_ms = 0;
        for (const ModelPacket& p : s.packets) last_ms = std::max(last_ms, p.arrival_ms);
        // One millisecond more than the time from the first record to the last. With arrivals from
        // 100 to 900 ms this is 801 * 8 = 6408 ticks, which puts the first slot at 901 ms.
        const std::uint32_t near = (last_ms - s.packets.front().arrival_ms + 1) * 8;
        Trace trace;
        std::string error;
        const std::string path = temp_path("engine_huge.rtp");
        fixture::write_file(path, dump_of(s.packets));
        ASSERT_TRUE(trace_load(path.c_str(), &trace, &error)) << error;
        std::remove(path.c_str());
        TraceReader reader{&trace, 0};
        const Observed expected = engine_run(trace_reader_read, &reader, near, s.slots);
        // 800000000 ticks are 10^8 ms, and 2147483647 is the largest value that is still positive
        // when the buffering time is read as signed.
        for (const std::uint32_t huge : {800000000u, 2147483647u}) {
            reader.next = 0;
            // The difference is taken off each instant, so that both runs give the same text
            // although this one plays much later.
            const Observed later = engine_run(trace_reader_read, &reader, huge, s.slots, huge - near);
            ASSERT_EQ(first_difference(expected.events, later.events), "") << "seed " << seed << ", " << huge;
            // The stale ticks are not compared: frames that never play wait out the longer
            // buffering time too, so that figure grows with the shift.
            expect_same_counters(expected.stats, later.stats);
        }
        ++compared;
    }
}

// ---- The front door ---------------------------------------------------------------

struct CountingReader {
    // Counts the calls, including the one that finds the trace ended, to show whether the engine
    // touched its input at all.
    TraceReader trace;
    int reads;
};

int counting_read(void* user, EnginePacket* packet) {
    auto* reader = static_cast<CountingReader*>(user);
    ++reader->reads;
    return trace_reader_read(&reader->trace, packet);
}

Trace worked_example(const CodecDescription& codec = AMR_NB_CODEC) {
    const std::string path = temp_path("engine_front_door.rtp");
    fixture::write_file(path, fixture::worked_example_trace());
    Trace trace;
    std::string error;
    if (!trace_load(path.c_str(), &trace, &error, codec)) std::abort();
    std::remove(path.c_str());
    return trace;
}

TEST(PlayoutReplay, RefusesSlotCountsOutsideItsLimitBeforeReadingAnything) {
    const Trace trace = worked_example();
    // Both sides of each limit: 0 and 1 below, 32767 and 32768 above, and the largest value the
    // 16-bit field can hold.
    const std::pair<std::uint16_t, ReplayStatus> cases[] = {
        {0, REPLAY_BAD_SLOTS},
        {1, REPLAY_DONE},
        {REPLAY_MAX_SLOTS, REPLAY_DONE},
        {REPLAY_MAX_SLOTS + 1, REPLAY_BAD_SLOTS},
        {65535, REPLAY_BAD_SLOTS},
    };
    for (const auto& [slots, status] : cases) {
        CountingReader reader{{&trace, 0}, 0};
        const ReplayOutcome outcome =
            playout_replay(ReplaySetting{40.0, slots}, AMR_NB_CODEC, counting_read, &reader, nullptr);
        EXPECT_EQ(outcome.status, status) << slots;
        if (status == REPLAY_DONE) {
            // The number of packets read does not depend on the slots, so even a single slot,
            // which may drop frames, sees the whole trace of 10.
            EXPECT_EQ(outcome.statistics.packets_received, 10) << slots;
        } else {
            EXPECT_EQ(reader.reads, 0) << slots;
            EXPECT_EQ(outcome.statistics.packets_received, 0) << slots;
        }
    }
    EXPECT_EQ(REPLAY_MAX_SLOTS, 32767);
}

TEST(PlayoutReplay, AnObserverThatCannotStartStopsTheReplayBeforeTheFirstRead) {
    const Trace trace = worked_example();
    CountingReader reader{{&trace, 0}, 0};
    PlayoutObserver observer{nullptr, nullptr, &reader};
    // Answers true only if something has been read already. A start called too late would
    // therefore let the replay run, and the status check would fail.
    observer.start = [](void* user) { return static_cast<CountingReader*>(user)->reads != 0; };
    const ReplayOutcome refused = playout_replay(ReplaySetting{40.0, 10}, AMR_NB_CODEC, counting_read, &reader, &observer);
    EXPECT_EQ(refused.status, REPLAY_START_FAILED);
    EXPECT_EQ(reader.reads, 0);

    observer.start = [](void*) { return true; };
    // Goes on with the same reader, not set back. The counters come out whole only because the
    // refused replay took nothing from it.
    const ReplayOutcome done = playout_replay(ReplaySetting{40.0, 10}, AMR_NB_CODEC, counting_read, &reader, &observer);
    EXPECT_EQ(done.status, REPLAY_DONE);
    // The worked example's counters.
    EXPECT_EQ(done.statistics.frames_decoded, 9);
    EXPECT_EQ(done.statistics.frames_for_output, 10);
    EXPECT_EQ(done.statistics.delayed_frames, 1);
    EXPECT_EQ(done.stale_frames, 0);
}

// Stale frames on a small call: a second copy of a stored frame and a frame
// off the grid are stored, never played, and hold their slots to the end of
// the last slot; a copy of a frame already played is late, not stale. The
// de-duplicating receiver discards both copies instead; the frame off the
// grid stays stale.
TEST(PlayoutReplay, StaleFramesAreCountedWhereTheyArriveAndHeldToTheEnd) {
    struct Sent {
        std::uint32_t ms;
        std::uint32_t timestamp;
    };
    // With 40 ms of buffering, the first packet puts 1600 at 40 ms and a further 160 every 20 ms.
    // The 1760 sent at 30 ms is the copy, 1860 lies off the grid, and the last 1600 comes 50 ms
    // after its slot.
    const Sent sent[] = {{0, 1600}, {20, 1760}, {30, 1760}, {40, 1920}, {50, 1860}, {60, 2080}, {80, 2240},
                         {90, 1600}};
    Bytes file = fixture::dump_start();
    for (const Sent& p : sent) add_record(file, p.ms, amr_packet(p.timestamp, {7}));
    struct Seen {
        std::vector<std::string> arrivals;
        std::vector<int> slot_stale;
    };
    const struct {
        bool discard;
        std::vector<std::string> arrivals;  // timestamp, status, whether never due, stale frames buffered
        std::vector<int> slot_stale;        // slots at 40, 60, 80, 100 and 120 ms play 1600 to 2240
        int delayed, stale;
        std::uint64_t stale_ticks;
        std::uint32_t discarded;
    } cases[] = {
        // Held from 30 and 50 ms to the end of the slot at 120 ms, 140 ms.
        {false,
         {"1600 0 stale 0", "1760 0 stale 0", "1760 0 never due stale 1", "1920 0 stale 1",
          "1860 0 never due stale 2", "2080 0 stale 2", "2240 0 stale 2", "1600 1 stale 2"},
         {1, 2, 2, 2, 2}, 1, 2, (110u + 90u) * 8u, 0},
        {true,
         {"1600 0 stale 0", "1760 0 stale 0", "1760 3 stale 0", "1920 0 stale 0", "1860 0 never due stale 1",
          "2080 0 stale 1", "2240 0 stale 1", "1600 3 stale 1"},
         {0, 1, 1, 1, 1}, 0, 1, 90u * 8u, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discard ? "discarding duplicates" : "the buffer's rules");
        // Opened anew for each receiver, because a replay uses up the stream.
        std::FILE* input = fixture::stream_past_header(file);
        ASSERT_NE(input, nullptr);
        RtpDumpSource source{};
        source.file = input;
        source.codec = &AMR_NB_CODEC;
        Seen seen;
        // The callbacks capture nothing, as they must to convert to plain function pointers, so
        // what they see goes through the user pointer.
        const PlayoutObserver observer{
            [](void* user, const FrameArrival* f) {
                static_cast<Seen*>(user)->arrivals.push_back(std::to_string(f->timestamp) + " " +
                                                             std::to_string(f->status) +
                                                             (f->never_due ? " never due" : "") + " stale " +
                                                             std::to_string(f->stale));
            },
            [](void* user, const PlayedSlot* p) { static_cast<Seen*>(user)->slot_stale.push_back(p->stale); }, &seen};
        const ReplayOutcome outcome = playout_replay(ReplaySetting{40.0, 10, c.discard}, AMR_NB_CODEC,
                                                     rtpdump_source_read, &source, &observer);
        std::fclose(input);
        ASSERT_EQ(outcome.status, REPLAY_DONE);
        EXPECT_EQ(seen.arrivals, c.arrivals);
        EXPECT_EQ(seen.slot_stale, c.slot_stale);
        // Both receivers play the same five frames. They differ in what becomes of the copies:
        // stored or late in one, discarded in the other.
        EXPECT_EQ(outcome.statistics.frames_decoded, 5);
        EXPECT_EQ(outcome.statistics.delayed_frames, c.delayed);
        EXPECT_EQ(outcome.stale_frames, c.stale);
        EXPECT_EQ(outcome.stale_ticks, c.stale_ticks);
        EXPECT_EQ(outcome.duplicates_discarded, c.discarded);
    }
}

// What a replay shows of each slot and arrival, instants in ms.
struct Played {
    std::vector<std::string> events;
    // 8 for the narrow band and 16 for the wide band. Dividing by it puts both families on one
    // time scale, so their events can be compared as text.
    std::uint32_t ticks_per_ms;
};

void note_arrival_ms(void* user, const FrameArrival* f) {
    auto* out = static_cast<Played*>(user);
    // The timestamp is left out, because it advances by 160 or 320 a frame and would differ
    // between the families.
    out->events.push_back("rx " + std::to_string(f->arrival / out->ticks_per_ms) + " " +
                          std::to_string(f->playout_instant / out->ticks_per_ms) + " " + std::to_string(f->status) +
                          " " + std::to_string(f->buffered));
}

void note_slot_ms(void* user, const PlayedSlot* p) {
    auto* out = static_cast<Played*>(user);
    // The last field is the frame type from the ToC octet, so 0x3C gives 7. A record of one octet
    // has no speech behind it and gives -1.
    out->events.push_back("slot " + std::to_string(p->instant / out->ticks_per_ms) + " " +
                          std::to_string(p->arrival / out->ticks_per_ms) + " " + std::to_string(p->status) + " " +
                          std::to_string(p->in_dtx_pause) + " " + std::to_string(p->buffered) + " " +
                          std::to_string(p->record_bytes > 1 ? p->record[0] >> 3 & 15 : -1));
}

// The same call in both families: speech, SID and no-data frames, two frames
// to a packet, late, reordered and dropped packets, a pause after a SID.
Bytes call_of(const AmrFrameFacts& frames, int speech_ft) {
    const std::uint32_t step = frames.frame_samples;
    const int sid = frames.sid_type;
    struct Sent {
        std::uint32_t ms;
        std::uint32_t frame;  // index of its first frame
        std::initializer_list<int> types;
    };
    // From 260 to 265 ms seven frames with octets arrive, more than the smaller buffers of 1 and 3
    // slots can take. Frames 7 to 13 are missing after the SID, which makes the pause.
    const Sent sent[] = {
        {0, 0, {speech_ft}},           {20, 1, {speech_ft}},       {45, 2, {speech_ft, speech_ft}},
        {130, 5, {speech_ft}},         {90, 4, {speech_ft}},       {100, 6, {sid}},  // 4 after 5: late
        {260, 14, {sid}},              {261, 15, {15, speech_ft}}, {262, 17, {speech_ft, speech_ft}},
        {263, 19, {speech_ft}},        {264, 20, {speech_ft}},     {265, 21, {speech_ft}},
        {400, 22, {speech_ft}},
    };
    Bytes file = fixture::dump_start();
    std::uint16_t sequence = 0;
    for (const Sent& s : sent) {
        // Frame n is stamped (1000 + n) * step, so it has the same place on the grid in both
        // families.
        add_record(file, s.ms, amr_packet(1000 * step + s.frame * step, s.types, s.frame, sequence++, frames));
    }
    return file;
}

Played replay_call(const Bytes& file, const CodecDescription& codec, double bt_ms, std::uint16_t slots,
                   RunStatistics* statistics) {
    Played out{{}, codec_ticks_per_ms(codec)};
    std::FILE* input = fixture::stream_past_header(file);
    if (input == nullptr) std::abort();
    RtpDumpSource source{};
    source.file = input;
    // The source and the engine must be given the same codec: the one turns milliseconds into
    // ticks, the other spaces the slots.
    source.codec = &codec;
    const PlayoutObserver observer{note_arrival_ms, note_slot_ms, &out};
    const ReplayOutcome outcome =
        playout_replay(ReplaySetting{bt_ms, slots}, codec, rtpdump_source_read, &source, &observer);
    std::fclose(input);
    EXPECT_EQ(outcome.status, REPLAY_DONE);
    *statistics = outcome.statistics;
    return out;
}

TEST(PlayoutReplay, WidebandPlaysTheNarrowBandDecisionsOnItsOwnClock) {
    EXPECT_EQ(AMR_WB_CODEC.clock_rate, 16000u);
    EXPECT_EQ(AMR_WB_CODEC.frame_samples, 320u);
    EXPECT_EQ(AMR_WB_CODEC.slot_bytes, 61);
    // One ToC octet and the largest frame: 31 octets for the narrow band's 12.2 kbit/s, 60 for the
    // wide band's 23.85 kbit/s.
    EXPECT_EQ(AMR_NB_CODEC.slot_bytes, 32);
    const Bytes narrow = call_of(AMR_NB_FRAMES, 7);
    const Bytes wide = call_of(AMR_WB_FRAMES, 8);
    // The call begins at 0 ms, so -40 would put the first slot before the start of sample time and
    // exercises the lower limit.
    for (const double bt_ms : {0.0, 40.0, 75.0, -40.0}) {
        for (const std::uint16_t slots : {1, 3, 50}) {
            RunStatistics nb{}, wb{};
            const Played expected = replay_call(narrow, AMR_NB_CODEC, bt_ms, slots, &nb);
            const Played played = replay_call(wide, AMR_WB_CODEC, bt_ms, slots, &wb);
            const std::string where = "bt " + std::to_string(bt_ms) + " ms, " + std::to_string(slots) + " slots";
            expect_same_counters(nb, wb);
            // Without a played frame, the comparison of events below would show little.
            EXPECT_GT(wb.frames_decoded, 0) << where;
            // The same events at the same times in ms; the frames played are
            // the wide-band ones (the narrow band's 7 is the wide band's 8,
            // its SID 8 the wide band's 9).
            ASSERT_EQ(expected.events.size(), played.events.size()) << where;
            for (std::size_t i = 0; i < expected.events.size(); ++i) {
                std::string e = expected.events[i];
                if (e.rfind("slot ", 0) == 0) {
                    // Only slot events end in a frame type; the last field of an arrival is a
                    // buffer count and must not be translated. "slot 40 0 0 0 1 7" becomes "slot
                    // 40 0 0 0 1 8", and -1 for an empty slot stays as it is.
                    const std::size_t ft = e.rfind(' ') + 1;
                    const std::string nb_ft = e.substr(ft);
                    e = e.substr(0, ft) + (nb_ft == "7" ? "8" : nb_ft == "8" ? "9" : nb_ft);
                }
                EXPECT_EQ(e, played.events[i]) << where << ", event " << i;
            }
        }
    }
}

}  // namespace
