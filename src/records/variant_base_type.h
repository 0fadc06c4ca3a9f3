// The base type a stored sql_variant value carries, read from the header
// in front of its data: the type code, and its declaration as T-SQL writes
// it ("int", "decimal(10,2)", "nvarchar(20)") so that exports can show it
// and scripts can cast the value back to it.
#pragma once

#include <string>

#include "support/byte_reader.h"

namespace vx {

// Empty when the header is cut short or names a type a sql_variant cannot
// hold. Character and binary types take the length the value was declared
// with; when that is missing they take the stored data's length, never the
// short default a bare declaration would get.
std::string VariantBaseTypeName(ByteSpan variant);

}  // namespace vx
