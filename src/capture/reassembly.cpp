/*
 * Collects the fragments of IP packets under a key of addresses, id and protocol, and returns a
 * packet's payload once its pieces cover it. Unfinished packets wait in partial_, bounded by
 * MAX_PARTIAL.
 */
#include "capture/reassembly.h"

#include <algorithm>

std::optional<FragmentReassembler::Whole> FragmentReassembler::add(const IpFragment& f) {
    if (f.offset + f.length > MAX_PACKET || f.cut) return std::nullopt;  // a cut fragment cannot complete a packet
    const Key key{f.source.family, f.source.address, f.destination.address, f.id, f.protocol};
    auto it = partial_.find(key);
    if (it == partial_.end()) {
        if (partial_.size() == MAX_PARTIAL) partial_.erase(partial_.begin());  // give up on the oldest by key
        it = partial_.emplace(key, Partial{}).first;
        it->second.first = f;
        it->second.first.data = nullptr;
    }
    Partial& p = it->second;
    // The fragment at offset 0 supplies the header details returned, even if it arrives late.
    if (f.offset == 0) {
        p.first = f;
        p.first.data = nullptr;
    }
    if (!f.more) p.total = f.offset + f.length;
    // A repeated offset is not stored or counted.
    if (p.pieces.emplace(f.offset, std::vector<std::uint8_t>(f.data, f.data + f.length)).second) p.held += f.length;
    // Overlaps count twice in held, so this is only a quick test before the walk.
    if (!p.total || p.held < *p.total) return std::nullopt;

    // Whole when the pieces cover 0..total without a hole (overlaps: the first copy wins).
    Whole whole{p.first, std::vector<std::uint8_t>(*p.total, 0)};
    std::size_t covered = 0;
    for (const auto& [offset, bytes] : p.pieces) {
        // Relies on rising offsets. With 100 bytes at 0 and 40 at 80, the second piece adds only
        // its last 20.
        if (offset > covered) return std::nullopt;
        const std::size_t end = std::min(offset + bytes.size(), *p.total);
        if (end > covered) {
            std::copy(bytes.begin() + static_cast<long>(covered - offset), bytes.begin() + static_cast<long>(end - offset),
                      whole.payload.begin() + static_cast<long>(covered));
            covered = end;
        }
    }
    if (covered < *p.total) return std::nullopt;
    partial_.erase(it);
    return whole;
}

std::uint64_t FragmentReassembler::pending_fragments() const {
    std::uint64_t count = 0;
    for (const auto& [key, p] : partial_) count += p.pieces.size();
    return count;
}
