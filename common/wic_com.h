// SPDX-License-Identifier: MIT
// wic_com.h - the Windows Imaging Component for the tools' picture files:
// COM pointers released on every path, the run's factory (started by
// picture_codecs) and the messages of failed calls.  Windows only.
#ifndef WIC_COM_H
#define WIC_COM_H

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

// A COM interface pointer, released when it goes.
template <typename Interface>
class com_ptr {
public:
    com_ptr() = default;
    ~com_ptr() { reset(); }
    com_ptr(const com_ptr &) = delete;
    com_ptr &operator=(const com_ptr &) = delete;

    Interface *get() const { return pointer_; }
    Interface *operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For the calls that hand out a new pointer: the old one released first.
    Interface **out()
    {
        reset();
        return &pointer_;
    }
    void reset()
    {
        if (pointer_ != nullptr)
            pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface *pointer_ = nullptr;
};

// The factory of the run, or null when picture_codecs has not started it.
IWICImagingFactory *wic_factory();

// The whole bytes written to an IStream on global memory
// (CreateStreamOnHGlobal) into `bytes`; false with the failure in `result`.
bool wic_stream_bytes(IStream *stream, std::vector<uint8_t> *bytes, HRESULT *result);

// "what (error 0x........)" for a failed call.
std::string wic_failure(const char *what, HRESULT result);

#endif
