// The format readers of the system kit, one per container; each also makes the decoders of its
// tracks. Private to the decode area.
#pragma once

#include <memory>

#include "ks/audio/decode/decoder_kit.hpp"

namespace ks::audio::kit {

Result<std::unique_ptr<KitReader>> open_wav_reader(Bytes bytes);
Result<std::unique_ptr<KitReader>> open_ogg_reader(Bytes bytes);
Result<std::unique_ptr<KitReader>> open_flac_reader(Bytes bytes);
Result<std::unique_ptr<KitReader>> open_adts_reader(Bytes bytes);
Result<std::unique_ptr<KitReader>> open_mpeg_reader(Bytes bytes);

// Whether an ADTS header with a usable frame length stands at `pos`; its frame length when it does.
std::uint32_t adts_frame_at(Bytes bytes, std::uint64_t pos);

}  // namespace ks::audio::kit
