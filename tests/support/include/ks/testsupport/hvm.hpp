// Writer of cooked meshes (.hvm) for tests, benchmarks and fuzz seeds, following the format's
// encoding rules: per-submesh quantisation boxes, octahedral normals, skin weights summing to
// 255, 16-bit indices up to 65536 vertices, names cut on a character boundary at 255 bytes,
// header bounds over all vertices.
#pragma once

#include "ks/assets/formats/cooked_mesh.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

// The mesh's vertices are the source values (position, normal, uv; skin weights as given).
// The header bounds are computed; the mesh's own bounds fields are ignored.
ByteVec write_hvm(const ks::cooked_mesh::CookedMesh& mesh);

}  // namespace ks::testsupport
