// SPDX-License-Identifier: MIT
// gif.js - an animated GIF of frames of palette indexes, each frame with a
// palette of its own.

// The LZW codes of `indexes` at 8 bits a pixel, in GIF's sub-blocks.
function lzwBlocks(indexes) {
    const clear = 256, end = 257;
    const bytes = [];
    let bits = 0, bitCount = 0, size = 9, next = 258;
    let table = new Map();
    const put = (code) => {
        bits |= code << bitCount;
        bitCount += size;
        while (bitCount >= 8) {
            bytes.push(bits & 0xFF);
            bits >>>= 8;
            bitCount -= 8;
        }
    };
    put(clear);
    let prefix = indexes[0];
    for (let i = 1; i < indexes.length; ++i) {
        const key = (prefix << 8) | indexes[i];
        const code = table.get(key);
        if (code !== undefined) {
            prefix = code;
            continue;
        }
        put(prefix);
        if (next === 4096) {
            put(clear);
            table = new Map();
            size = 9;
            next = 258;
        } else {
            table.set(key, next++);
            if (next > (1 << size) && size < 12)
                ++size;
        }
        prefix = indexes[i];
    }
    put(prefix);
    put(end);
    if (bitCount > 0)
        bytes.push(bits & 0xFF);
    const out = [8];
    for (let at = 0; at < bytes.length; at += 255) {
        const block = bytes.slice(at, at + 255);
        out.push(block.length, ...block);
    }
    out.push(0);
    return out;
}

// The GIF of `frames` ([{palette (768 bytes), indexes}]) of width x height,
// `delay` hundredths of a second each, looping.
export function makeGif(width, height, frames, delay) {
    const parts = [];
    const word = (v) => [v & 0xFF, v >> 8];
    parts.push(new TextEncoder().encode('GIF89a'),
               new Uint8Array([...word(width), ...word(height), 0, 0, 0]),
               new Uint8Array([0x21, 0xFF, 11, ...new TextEncoder().encode('NETSCAPE2.0'), 3, 1, 0, 0, 0]));
    for (const frame of frames) {
        parts.push(new Uint8Array([0x21, 0xF9, 4, 0, ...word(delay), 0, 0]),
                   new Uint8Array([0x2C, 0, 0, 0, 0, ...word(width), ...word(height), 0x87]),
                   frame.palette.subarray(0, 768), new Uint8Array(lzwBlocks(frame.indexes)));
    }
    parts.push(new Uint8Array([0x3B]));
    return new Blob(parts, { type: 'image/gif' });
}
