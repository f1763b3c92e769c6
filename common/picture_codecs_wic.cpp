// SPDX-License-Identifier: MIT
// The Windows Imaging Component started for the run: COM in the
// multithreaded apartment (so that worker threads, in it implicitly, use the
// same factory, which is free-threaded), and one imaging factory.
#include "picture_codecs.h"

#include <cstdio>

#include "tool_files.h"
#include "wic_com.h"

namespace {

// The run's one factory, shared by all callers of wic_factory. It is null before picture_codecs
// has made it, after a failed start and once the run has ended.
IWICImagingFactory *run_factory = nullptr;

} // namespace

// Lends the pointer without AddRef, so callers must not release it.
IWICImagingFactory *wic_factory()
{
    return run_factory;
}

std::string wic_failure(const char *what, HRESULT result)
{
    char code[32];
    std::snprintf(code, sizeof code, " (error 0x%08lX)", static_cast<unsigned long>(result));
    return what + std::string(code);
}

// Works only for a stream over an HGLOBAL. The length comes from Stat, because the memory block
// may be larger than the stream's contents. The block stays the stream's: it is unlocked here, not
// freed.
bool wic_stream_bytes(IStream *stream, std::vector<uint8_t> *bytes, HRESULT *result)
{
    STATSTG facts = {};
    *result = stream->Stat(&facts, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(*result))
        *result = GetHGlobalFromStream(stream, &memory);
    if (FAILED(*result))
        return false;
    const void *held = GlobalLock(memory);
    if (held == nullptr) {
        *result = E_OUTOFMEMORY;
        return false;
    }
    const uint8_t *start = static_cast<const uint8_t *>(held);
    bytes->assign(start, start + facts.cbSize.QuadPart);
    GlobalUnlock(memory);
    return true;
}

picture_codecs::picture_codecs(const char *program)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com)) {
        tool_error(program, "%s", wic_failure("cannot start COM", com).c_str());
        return;
    }
    // Set before the factory is tried, so that the destructor balances CoInitializeEx even when
    // making the factory fails.
    started_com = true;
    const HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWICImagingFactory,
                                          reinterpret_cast<void **>(&run_factory));
    if (FAILED(made)) {
        run_factory = nullptr;
        tool_error(program, "%s",
                   wic_failure("cannot start the Windows Imaging Component", made).c_str());
        return;
    }
    ready = true;
}

picture_codecs::~picture_codecs()
{
    // The factory must go before CoUninitialize, which may unload the library its code lives in.
    if (run_factory != nullptr)
        run_factory->Release();
    run_factory = nullptr;
    if (started_com)
        CoUninitialize();
}
