// Rules on texture and asset names: the asset name key under which assets are looked up by
// name, and the recognition of landscape layer textures by their names.
//
// Pure functions of their text; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace ks::assets {

// The file name behind the last "/" or "\", without its last ".ending", ASCII letters lowered:
// "data/Models/Hut.MSB" gives "hut".
std::string name_key(std::string_view path);

// A landscape layer texture: lower-cased, without a trailing ".tga" or ".dds", at least 10
// characters, beginning "landscape_", and in the rest the last "_l" followed by one or more
// ASCII digits only ("Landscape_Grass_L12.TGA").
bool is_landscape_layer_texture(std::string_view name);

}  // namespace ks::assets
