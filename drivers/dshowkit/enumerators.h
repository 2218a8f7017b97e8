// IEnumPins and IEnumMediaTypes of the kit.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace dsk {

class BaseFilter;
class BasePin;

HRESULT CreatePinEnum(BaseFilter* filter, IEnumPins** result);
HRESULT CreateMediaTypeEnum(BasePin* pin, IEnumMediaTypes** result);

}  // namespace dsk
