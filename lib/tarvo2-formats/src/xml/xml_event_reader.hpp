#pragma once

// XmlEventReader: a pull reader of the small XML vocabularies the game's data
// files use. It reports every construct as it stands in the bytes and resolves
// nothing: self-closing tags, CDATA sections, processing instructions, document
// types and entity references each arrive as their own event, so a reader of a
// narrow vocabulary can reject exactly what it does not accept. Text is handed
// out raw (no entity or character-reference expansion, no normalisation).
//
// The reader checks only what it needs to find the next event: a tag needs a
// name and a closing '>', a comment, CDATA section, processing instruction or
// document type needs its terminator, an entity reference needs its ';'. Whether
// end tags match start tags is the caller's business.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::xml {

enum class XmlEventKind {
  kStartTag,              // <name attr="...">
  kSelfClosingTag,        // <name attr="..."/>
  kEndTag,                // </name>
  kText,                  // character data between markup, raw
  kEntityReference,       // &name; or &#...; (name holds the text between & and ;)
  kComment,               // <!-- ... -->
  kCdata,                 // <![CDATA[ ... ]]>
  kDeclaration,           // <?xml ... ?>
  kProcessingInstruction, // <?target ... ?> with any other target
  kDocumentType,          // <!DOCTYPE ... >
  kEndOfInput,
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::kEndOfInput;
  // Element name of tags, the reference's name, or the target of a processing
  // instruction; empty for the other kinds.
  std::string_view name;
  // Raw content: the text of kText, the inside of a comment or CDATA section,
  // everything between '<' and '>' of the other markup.
  std::string_view text;
  // Offset of the event's first byte in the document.
  std::size_t offset = 0;
};

struct XmlSyntaxError {
  std::size_t offset = 0;
  std::string reason;

  // "XML syntax error at offset 12: unterminated comment"
  std::string message() const;
  bool operator==(const XmlSyntaxError&) const = default;
};

class XmlEventReader {
 public:
  explicit XmlEventReader(std::string_view document);
  explicit XmlEventReader(std::span<const std::uint8_t> document);

  // The next event; kEndOfInput (repeatedly) once the document is used up.
  base::Result<XmlEvent, XmlSyntaxError> next();

  // Called right after the start tag of `name`: the raw bytes up to the end tag
  // that closes it (nested elements of the same name are counted), which is
  // consumed. Markup inside is returned as it stands. A syntax error inside, or
  // the end of input before the closing tag, is an error.
  base::Result<std::string_view, XmlSyntaxError> read_element_text(std::string_view name);

  std::size_t position() const { return pos_; }

 private:
  base::Result<XmlEvent, XmlSyntaxError> read_markup();
  base::Result<XmlEvent, XmlSyntaxError> read_tag(std::size_t start);
  base::Result<XmlEvent, XmlSyntaxError> read_end_tag(std::size_t start);
  base::Result<XmlEvent, XmlSyntaxError> read_processing_instruction(std::size_t start);
  base::Result<XmlEvent, XmlSyntaxError> read_bang(std::size_t start);
  base::Result<XmlEvent, XmlSyntaxError> read_entity_reference();

  std::string_view doc_;
  std::size_t pos_ = 0;
};

}  // namespace tarvo2::formats::xml