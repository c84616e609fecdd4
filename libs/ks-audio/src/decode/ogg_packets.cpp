// The Ogg packet reader. libogg's sync layer finds and checks pages (capture pattern and CRC)
// from the payload fed in 64 KiB pieces, so memory stays bounded by the largest page; the stream
// layer reassembles the packets of the followed stream, and every packet is drained before the
// next page goes in, so the granule of the page last submitted is the granule of the page that
// completed the packet.
#include "ogg_packets.hpp"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

namespace ks::audio {
namespace {

constexpr std::size_t kFeedBytes = 65536;

// Pages of a payload, in order, through libogg's sync layer.
class PageSource {
  public:
    explicit PageSource(Bytes payload) : payload_(payload) { ogg_sync_init(&sync_); }
    ~PageSource() { ogg_sync_clear(&sync_); }
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    // The next intact page, or false at the end of the data.
    bool next(ogg_page& page) {
        for (;;) {
            const int r = ogg_sync_pageout(&sync_, &page);
            if (r == 1) return true;
            if (r < 0) continue;  // bytes skipped to the next capture pattern
            if (fed_ >= payload_.size()) return false;
            const std::size_t n = std::min(kFeedBytes, payload_.size() - fed_);
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(n));
            if (!buffer) return false;
            std::memcpy(buffer, payload_.data() + fed_, n);
            ogg_sync_wrote(&sync_, static_cast<long>(n));
            fed_ += n;
        }
    }

  private:
    Bytes payload_;
    std::size_t fed_ = 0;
    ogg_sync_state sync_{};
};

}  // namespace

struct OggPacketReader::State {
    explicit State(Bytes payload) : pages(payload) {}
    ~State() {
        if (stream_open) ogg_stream_clear(&stream);
    }
    PageSource pages;
    ogg_stream_state stream{};
    bool stream_open = false;
    std::int64_t page_granule = -1;
};

OggPacketReader::OggPacketReader(Bytes payload) : state_(std::make_unique<State>(payload)) {}
OggPacketReader::~OggPacketReader() = default;
OggPacketReader::OggPacketReader(OggPacketReader&&) noexcept = default;
OggPacketReader& OggPacketReader::operator=(OggPacketReader&&) noexcept = default;

Result<std::optional<OggPacket>> OggPacketReader::next() {
    State& s = *state_;
    for (;;) {
        if (s.stream_open) {
            ogg_packet op;
            const int r = ogg_stream_packetout(&s.stream, &op);
            if (r == 1)
                return OggPacket{Bytes(op.packet, static_cast<std::size_t>(op.bytes)), op.e_o_s != 0,
                                 s.page_granule};
            if (r < 0) return fail(ErrorKind::Parse, "a page is missing in the middle of the stream");
        }
        ogg_page page;
        if (!s.pages.next(page)) return std::optional<OggPacket>{};
        if (!s.stream_open) {
            ogg_stream_init(&s.stream, ogg_page_serialno(&page));
            s.stream_open = true;
        }
        if (ogg_page_serialno(&page) != s.stream.serialno) continue;
        if (ogg_stream_pagein(&s.stream, &page) != 0) continue;
        s.page_granule = ogg_page_granulepos(&page);
    }
}

std::optional<std::int64_t> last_granule(Bytes payload) {
    PageSource pages(payload);
    ogg_page page;
    std::optional<int> serial;
    std::optional<std::int64_t> last;
    while (pages.next(page)) {
        if (!serial) serial = ogg_page_serialno(&page);
        if (ogg_page_serialno(&page) != *serial) continue;
        const std::int64_t g = ogg_page_granulepos(&page);
        if (g != -1) last = g;
    }
    return last;
}

}  // namespace ks::audio
