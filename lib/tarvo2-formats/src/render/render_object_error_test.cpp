#include "lib/tarvo2-formats/src/render/render_object_error.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/clip/raw_discretize_error.hpp"

namespace tarvo2::formats::render {
namespace {

using R = RenderObjectError;
using S = VertexSemantic;
using D = clip::RawDiscretizeError;

TEST(ProcessedDataErrorTexts, RenderObjectErrorsShowTheirDebugForm) {
  struct Case {
    R error;
    const char* text;
  };
  const Case cases[] = {
      {{R::Truncated{0, 96, 40}}, "Truncated { offset: 0, required: 96, actual: 40 }"},
      {{R::IntegerOverflow{}}, "IntegerOverflow"},
      {{R::UnknownVertexFormat{0x2A23B9}}, "UnknownVertexFormat(2761657)"},
      {{R::InvalidVertexStride{100, 12}}, "InvalidVertexStride { buffer_size: 100, stride: 12 }"},
      {{R::MissingMeshLink{"index buffer"}}, "MissingMeshLink(\"index buffer\")"},
      {{R::MissingMeshLink{"a\"b\\c"}}, "MissingMeshLink(\"a\\\"b\\\\c\")"},
      {{R::MissingArenaObject{arena::ObjectId{0x00400005}}}, "MissingArenaObject(ObjectId(4194309))"},
      {{R::WrongArenaObjectType{arena::ObjectId{7}, 0xEB0001, 0xEB0002}},
       "WrongArenaObjectType { id: ObjectId(7), expected: 15400961, actual: 15400962 }"},
      {{R::MissingVertexStream{3}}, "MissingVertexStream(3)"},
      {{R::VertexAttributeCountMismatch{{S::Kind::TextureCoordinate, 1, 5}, 2, 1}},
       "VertexAttributeCountMismatch { semantic: TextureCoordinate(1), expected: 2, actual: 1 }"},
      {{R::VertexAttributeCountMismatch{{S::Kind::Other, 2, 9}, 1, 0}},
       "VertexAttributeCountMismatch { semantic: Other { usage: 9, index: 2 }, expected: 1, "
       "actual: 0 }"},
      {{R::InvalidString{12}}, "InvalidString { offset: 12 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), std::string("invalid Tarvo 2 render object: ") + c.text);
  }
}

TEST(ProcessedDataErrorTexts, RawDiscretizeErrorsShowTheirDebugForm) {
  struct Case {
    D error;
    const char* text;
  };
  const Case cases[] = {
      {{D::Format{"Truncated { offset: 4, required: 8, actual: 6 }"}},
       "RAW_DISCRETIZE: Format(Truncated { offset: 4, required: 8, actual: 6 })"},
      {{D::UnsupportedDeltaChannels{}}, "RAW_DISCRETIZE: UnsupportedDeltaChannels"},
      {{D::BoneCount{3, 4}}, "RAW_DISCRETIZE: BoneCount { part: 3, header: 4 }"},
      {{D::PartFrameCount{30, 29}}, "RAW_DISCRETIZE: PartFrameCount { clip: 30, part: 29 }"},
      {{D::Frame{10, 10}}, "RAW_DISCRETIZE: Frame { requested: 10, count: 10 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace tarvo2::formats::render