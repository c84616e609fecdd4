#include <gtest/gtest.h>

#include "ks/render/errors/errors.hpp"

namespace ks::render {
namespace {

TEST(RendererErrors, CauseKindsAndNesting) {
    const KsError inner(ErrorKind::Io, "read textures/a.dds");
    const KsError wrapped = with_cause(ErrorKind::Parse, "models/hut.msb", inner);
    EXPECT_EQ(wrapped.kind(), ErrorKind::Parse);
    EXPECT_EQ(wrapped.to_string(), "ks error [parse]: models/hut.msb: ks error [io]: read textures/a.dds");
    EXPECT_EQ(wrapped.parts().size(), 2u);

    const KsError text = with_cause(ErrorKind::Schema, "", "the map has no tile table (chunk 3)");
    EXPECT_EQ(text.to_string(), "ks error [schema]: : the map has no tile table (chunk 3)");

    const KsError sys =
        with_cause(ErrorKind::Io, "out/frame.png", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(sys.parts(),
              (std::vector<std::string>{"out/frame.png",
                                        std::make_error_code(std::errc::permission_denied).message()}));
}

TEST(RendererErrors, UploadOverflowTexts) {
    const KsError e = gpu::row_overflow_error("grass", 3);
    EXPECT_EQ(e.kind(), ErrorKind::Schema);
    EXPECT_EQ(error_text(e), "ks error [schema]: texture 'grass' mip 3 row size overflows");
    EXPECT_EQ(gpu::block_row_overflow_text(), "block row size overflows");
}

}  // namespace
}  // namespace ks::render
