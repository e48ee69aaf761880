/*
 * Turns whatever was thrown into one exception type and adds where it happened before throwing it
 * on.
 */
#include "core/Error.h"

#include <new>

namespace vantrel {

void Fail(const std::string& message) { throw TError(message); }

void Fail(const std::string& message, TErrorPlace place) { throw TError(message, std::move(place)); }

void Fail(TErrorKind kind, const std::string& message, int systemError) { throw TError(kind, message, systemError); }

std::string WithFullStop(std::string message) {
  // Compared as unsigned, so a last byte of 128 or more, as in UTF-8 text, also gains the stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    message.push_back('.');
  }
  return message;
}

TError AsError(const std::exception_ptr& error) {
  // Rethrowing lets the catch clauses sort by type; TError comes first, or the std::exception
  // clause would drop its kind and place.
  try {
    std::rethrow_exception(error);
  } catch (const TError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return TError(TErrorKind::OutOfMemory, kOutOfMemoryMessage);
  } catch (const std::exception& e) {
    return TError(e.what());
  }
}

void RaiseAt(const std::exception_ptr& error, const std::string& where) {
  TError placed = AsError(error);
  // The innermost name wins.
  if (placed.Place().Where.empty()) placed.Place().Where = where;
  throw placed;
}

void RaiseAtLine(const std::exception_ptr& error, std::int64_t line) {
  TError placed = AsError(error);
  placed.Place().Line = line;
  throw placed;
}

}  // namespace vantrel
