// Class factories of the filters, for the DLL's class table. Kept apart from the filter
// headers so that one file need not see every media library at once.
#pragma once

#include <windows.h>

namespace kcodecs {

HRESULT CreateMjpgEncoder(REFIID riid, void** ppv);
HRESULT CreateMjpgDecoder(REFIID riid, void** ppv);
HRESULT CreateAacEncoder(REFIID riid, void** ppv);
HRESULT CreateAvcEncoder(REFIID riid, void** ppv);
HRESULT CreateMp4Mux(REFIID riid, void** ppv);
HRESULT CreateMpeg2Encoder(REFIID riid, void** ppv);
HRESULT CreateLayer2Encoder(REFIID riid, void** ppv);
HRESULT CreateMpegMux(REFIID riid, void** ppv);
HRESULT CreateEncoderPage(REFIID riid, void** ppv);
// Demultiplexers.
HRESULT CreateMpegDemux(REFIID riid, void** ppv);
HRESULT CreateMp4Demux(REFIID riid, void** ppv);

// Decoders.
HRESULT CreateMpeg2Decoder(REFIID riid, void** ppv);
HRESULT CreateMpaDecoder(REFIID riid, void** ppv);
HRESULT CreateAvcDecoder(REFIID riid, void** ppv);
HRESULT CreateAacDecoder(REFIID riid, void** ppv);

}  // namespace kcodecs
