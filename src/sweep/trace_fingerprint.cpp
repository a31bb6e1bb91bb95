/*
 * Hashes a trace with SHA-256 as one stream of bytes in a fixed order: title, header, packet
 * count, then the packets as the trace orders them. Numbers go in as four octets and byte runs
 * follow their length. Changing the order, the widths or the set of fields changes the
 * fingerprints, so they no longer match those in earlier records.
 */
#include "sweep/trace_fingerprint.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

namespace {

// Most significant octet first whatever the machine's byte order, so a trace hashes alike
// everywhere.
void add_u32(EVP_MD_CTX* context, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    EVP_DigestUpdate(context, bytes, sizeof bytes);
}

}  // namespace

std::string trace_fingerprint(const Trace& trace) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // Each part with its length, so that no two traces run together the same way.
    add_u32(context.get(), static_cast<std::uint32_t>(trace.title_address.size()));
    EVP_DigestUpdate(context.get(), trace.title_address.data(), trace.title_address.size());
    add_u32(context.get(), trace.title_port);
    add_u32(context.get(), static_cast<std::uint32_t>(trace.header.start_seconds));
    add_u32(context.get(), static_cast<std::uint32_t>(trace.header.start_microseconds));
    add_u32(context.get(), static_cast<std::uint32_t>(trace.header.source_address));
    add_u32(context.get(), trace.header.source_port);
    add_u32(context.get(), static_cast<std::uint32_t>(trace.packets.size()));
    for (const TracePacket& p : trace.packets) {
        add_u32(context.get(), p.arrival);
        add_u32(context.get(), p.timestamp);
        add_u32(context.get(), p.payload_length);
        // Only the bytes count: payload_offset is not hashed, so where a payload lies in
        // payload_bytes does not matter.
        EVP_DigestUpdate(context.get(), trace.payload_bytes.data() + p.payload_offset, p.payload_length);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char HEX[] = "0123456789abcdef";
    std::string text = "sha256:";
    // SHA-256 gives 32 octets, hence 64 digits, high half first: 0x3f becomes 3f.
    for (unsigned int i = 0; i < length; ++i) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}
