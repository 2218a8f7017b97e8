// Field order of interlaced pictures, shared by every video coder of the library.
#pragma once

namespace kmedia {

enum class FieldOrder { progressive, top_field_first, bottom_field_first };

} // namespace kmedia
