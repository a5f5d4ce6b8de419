// Pulls every event out of arbitrary bytes, alternating between plain events
// and whole-element text reads, and checks that the reader always moves
// forward and stays inside the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/tarvo2-formats/src/xml/xml_event_reader.hpp"

using tarvo2::formats::xml::XmlEventKind;
using tarvo2::formats::xml::XmlEventReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> doc(data, size);
  XmlEventReader reader(doc);
  bool read_text = false;
  for (;;) {
    std::size_t before = reader.position();
    auto event = reader.next();
    if (!event) break;
    if (event->kind == XmlEventKind::kEndOfInput) break;
    if (reader.position() <= before || reader.position() > size) std::abort();
    if (event->kind == XmlEventKind::kStartTag) {
      read_text = !read_text;
      if (read_text) {
        auto text = reader.read_element_text(event->name);
        if (!text) break;
        if (reader.position() > size) std::abort();
      }
    }
  }
  return 0;
}
