// The formats area of the asset library: readers of the retail file formats and of the system's
// own model formats.
//
// The chunk container (chunk_file.hpp) that maps, saves and the game database share; map
// chunks, map content and the lightmap; description texts (des.hpp) and skeletons (bor.hpp);
// animations (bob.hpp); static meshes (msb.hpp) and skin indexes (bsi.hpp); tuning texts;
// cooked meshes (.hvm) and HD model containers (GLB); the rules on texture names; the small
// description and converter helpers; and the day clock derived from the tick count. Every
// reader takes bytes (or a path) and answers a value or a KsError; none keeps state.
//
// This header includes the whole area, for programs and tools; library code includes the
// header it uses.
#pragma once

#include "ks/assets/formats/asset_utils.hpp"
#include "ks/assets/formats/bob.hpp"
#include "ks/assets/formats/bor.hpp"
#include "ks/assets/formats/bsi.hpp"
#include "ks/assets/formats/chunk_file.hpp"
#include "ks/assets/formats/cooked_mesh.hpp"
#include "ks/assets/formats/day_clock.hpp"
#include "ks/assets/formats/des.hpp"
#include "ks/assets/formats/hd_glb.hpp"
#include "ks/assets/formats/map_chunk.hpp"
#include "ks/assets/formats/map_content.hpp"
#include "ks/assets/formats/map_lightmap.hpp"
#include "ks/assets/formats/msb.hpp"
#include "ks/assets/formats/texture_names.hpp"
#include "ks/assets/formats/tuning_text.hpp"
