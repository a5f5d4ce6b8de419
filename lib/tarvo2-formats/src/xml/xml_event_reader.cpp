#include "lib/tarvo2-formats/src/xml/xml_event_reader.hpp"

#include <fmt/format.h>

namespace tarvo2::formats::xml {

using base::Err;
using base::Result;

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a tag name. Anything else (including non-ASCII bytes) may be
// part of one; the readers built on this compare names exactly anyway.
bool ends_name(char c) { return is_xml_space(c) || c == '/' || c == '>'; }

bool bad_in_name(char c) { return c == '<' || c == '&' || c == '"' || c == '\'' || c == '='; }

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

std::string XmlSyntaxError::message() const {
  return fmt::format("XML syntax error at offset {}: {}", offset, reason);
}

XmlEventReader::XmlEventReader(std::string_view document) : doc_(document) {
  // A byte-order mark is an encoding signature, not content.
  if (doc_.starts_with(kUtf8Bom)) pos_ = kUtf8Bom.size();
}

XmlEventReader::XmlEventReader(std::span<const std::uint8_t> document)
    : XmlEventReader(std::string_view(reinterpret_cast<const char*>(document.data()),
                                      document.size())) {}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::next() {
  if (pos_ >= doc_.size()) return XmlEvent{XmlEventKind::kEndOfInput, {}, {}, doc_.size()};
  char c = doc_[pos_];
  if (c == '<') return read_markup();
  if (c == '&') return read_entity_reference();
  std::size_t start = pos_;
  std::size_t end = doc_.find_first_of("<&", pos_);
  if (end == std::string_view::npos) end = doc_.size();
  pos_ = end;
  return XmlEvent{XmlEventKind::kText, {}, doc_.substr(start, end - start), start};
}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::read_entity_reference() {
  std::size_t start = pos_;
  std::size_t end = doc_.find_first_of(";<& \t\r\n", start + 1);
  if (end == std::string_view::npos || doc_[end] != ';') {
    return Err(XmlSyntaxError{start, "unterminated entity reference"});
  }
  if (end == start + 1) return Err(XmlSyntaxError{start, "empty entity reference"});
  pos_ = end + 1;
  return XmlEvent{XmlEventKind::kEntityReference, doc_.substr(start + 1, end - start - 1),
                  doc_.substr(start, pos_ - start), start};
}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::read_markup() {
  std::size_t start = pos_;
  if (start + 1 >= doc_.size()) return Err(XmlSyntaxError{start, "unterminated markup"});
  switch (doc_[start + 1]) {
    case '/':
      return read_end_tag(start);
    case '?':
      return read_processing_instruction(start);
    case '!':
      return read_bang(start);
    default:
      return read_tag(start);
  }
}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::read_tag(std::size_t start) {
  std::size_t i = start + 1;
  while (i < doc_.size() && !ends_name(doc_[i])) {
    if (bad_in_name(doc_[i])) return Err(XmlSyntaxError{i, "invalid character in tag name"});
    ++i;
  }
  if (i == start + 1) return Err(XmlSyntaxError{start, "missing tag name"});
  std::string_view name = doc_.substr(start + 1, i - start - 1);
  // Attributes are not interpreted, but a '>' inside a quoted value does not
  // end the tag.
  char quote = 0;
  for (; i < doc_.size(); ++i) {
    char c = doc_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      break;
    } else if (c == '>') {
      pos_ = i + 1;
      bool self_closing = doc_[i - 1] == '/';
      return XmlEvent{self_closing ? XmlEventKind::kSelfClosingTag : XmlEventKind::kStartTag, name,
                      doc_.substr(start + 1, i - start - 1), start};
    }
  }
  return Err(XmlSyntaxError{start, "unterminated tag"});
}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::read_end_tag(std::size_t start) {
  std::size_t close = doc_.find_first_of("<>", start + 2);
  if (close == std::string_view::npos || doc_[close] != '>') {
    return Err(XmlSyntaxError{start, "unterminated end tag"});
  }
  std::string_view inner = doc_.substr(start + 2, close - start - 2);
  std::size_t name_end = 0;
  while (name_end < inner.size() && !is_xml_space(inner[name_end])) ++name_end;
  if (name_end == 0) return Err(XmlSyntaxError{start, "missing end tag name"});
  for (std::size_t k = 0; k < name_end; ++k) {
    if (bad_in_name(inner[k]) || inner[k] == '/') {
      return Err(XmlSyntaxError{start + 2 + k, "invalid character in tag name"});
    }
  }
  for (std::size_t k = name_end; k < inner.size(); ++k) {
    if (!is_xml_space(inner[k])) return Err(XmlSyntaxError{start + 2 + k, "content in end tag"});
  }
  pos_ = close + 1;
  return XmlEvent{XmlEventKind::kEndTag, inner.substr(0, name_end), inner, start};
}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::read_processing_instruction(std::size_t start) {
  std::size_t close = doc_.find("?>", start + 2);
  if (close == std::string_view::npos) {
    return Err(XmlSyntaxError{start, "unterminated processing instruction"});
  }
  std::size_t i = start + 2;
  while (i < close && !is_xml_space(doc_[i])) ++i;
  std::string_view target = doc_.substr(start + 2, i - start - 2);
  if (target.empty()) return Err(XmlSyntaxError{start, "missing processing instruction target"});
  pos_ = close + 2;
  XmlEventKind kind =
      target == "xml" ? XmlEventKind::kDeclaration : XmlEventKind::kProcessingInstruction;
  return XmlEvent{kind, target, doc_.substr(start + 2, close - start - 2), start};
}

Result<XmlEvent, XmlSyntaxError> XmlEventReader::read_bang(std::size_t start) {
  std::string_view rest = doc_.substr(start);
  if (rest.starts_with("<!--")) {
    std::size_t close = doc_.find("-->", start + 4);
    if (close == std::string_view::npos) return Err(XmlSyntaxError{start, "unterminated comment"});
    pos_ = close + 3;
    return XmlEvent{XmlEventKind::kComment, {}, doc_.substr(start + 4, close - start - 4), start};
  }
  constexpr std::string_view kCdataOpen = "<![CDATA[";
  if (rest.starts_with(kCdataOpen)) {
    std::size_t body = start + kCdataOpen.size();
    std::size_t close = doc_.find("]]>", body);
    if (close == std::string_view::npos) {
      return Err(XmlSyntaxError{start, "unterminated CDATA section"});
    }
    pos_ = close + 3;
    return XmlEvent{XmlEventKind::kCdata, {}, doc_.substr(body, close - body), start};
  }
  if (rest.starts_with("<!DOCTYPE")) {
    // An internal subset in brackets may hold '>' of its own declarations.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = start + 9; i < doc_.size(); ++i) {
      char c = doc_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        pos_ = i + 1;
        return XmlEvent{XmlEventKind::kDocumentType, {}, doc_.substr(start + 2, i - start - 2),
                        start};
      }
    }
    return Err(XmlSyntaxError{start, "unterminated document type"});
  }
  return Err(XmlSyntaxError{start, "unknown markup declaration"});
}

Result<std::string_view, XmlSyntaxError> XmlEventReader::read_element_text(std::string_view name) {
  std::size_t start = pos_;
  std::size_t depth = 0;
  for (;;) {
    XmlEvent event = TARVO2_TRY(next());
    switch (event.kind) {
      case XmlEventKind::kStartTag:
        if (event.name == name) ++depth;
        break;
      case XmlEventKind::kEndTag:
        if (event.name == name) {
          if (depth == 0) return doc_.substr(start, event.offset - start);
          --depth;
        }
        break;
      case XmlEventKind::kEndOfInput:
        return Err(XmlSyntaxError{event.offset, fmt::format("missing end tag of {}", name)});
      default:
        break;
    }
  }
}

}  // namespace tarvo2::formats::xml