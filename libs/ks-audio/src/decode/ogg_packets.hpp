// The Ogg packet reader (RFC 3533 framing) over libogg: it follows the first logical stream of a
// payload (the serial number of the first page) and hands out its packets in order, each with its
// end-of-stream flag and the granule position of the page that completed it. Pages of other
// streams and bytes between pages are skipped; a page missing in the middle of the stream is a
// read failure. The payload must outlive the reader; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::audio {

struct OggPacket {
    Bytes bytes;  // valid until the next call
    bool eos = false;
    std::int64_t granule = -1;  // of the page that completed the packet; -1 when it states none
};

class OggPacketReader {
  public:
    explicit OggPacketReader(Bytes payload);
    ~OggPacketReader();
    OggPacketReader(OggPacketReader&&) noexcept;
    OggPacketReader& operator=(OggPacketReader&&) noexcept;

    // The next packet, none at the end of the data, or a read failure (its text, without "ogg: ").
    Result<std::optional<OggPacket>> next();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The last granule position (not -1) among the pages of the payload's first logical stream, if any.
// Reads page headers only.
std::optional<std::int64_t> last_granule(Bytes payload);

}  // namespace ks::audio
