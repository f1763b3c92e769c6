// SPDX-License-Identifier: MIT
// png.js - PNG pictures read into RGBA pixels (and, for palette pictures,
// the palette too) and written from RGBA pixels, with the platform's own
// deflate streams (DecompressionStream, CompressionStream).

const SIGNATURE = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];

const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

export function crc32(bytes, crc = 0) {
    crc = ~crc >>> 0;
    for (let i = 0; i < bytes.length; ++i)
        crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return ~crc >>> 0;
}

async function throughStream(stream, bytes) {
    const out = new Blob([bytes]).stream().pipeThrough(stream);
    return new Uint8Array(await new Response(out).arrayBuffer());
}

function concat(parts) {
    const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
    let at = 0;
    for (const p of parts) {
        out.set(p, at);
        at += p.length;
    }
    return out;
}

// The rows of `data` (inflated) undone from their filters.
function unfilter(data, height, rowBytes, pixelBytes) {
    const out = new Uint8Array(height * rowBytes);
    for (let y = 0, at = 0; y < height; ++y) {
        const filter = data[at++];
        const row = y * rowBytes;
        for (let x = 0; x < rowBytes; ++x, ++at) {
            const a = x >= pixelBytes ? out[row + x - pixelBytes] : 0;
            const b = y > 0 ? out[row - rowBytes + x] : 0;
            const c = x >= pixelBytes && y > 0 ? out[row - rowBytes + x - pixelBytes] : 0;
            let value = data[at];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            } else if (filter !== 0)
                throw new Error('the PNG picture is damaged (a row filter that is none)');
            out[row + x] = value & 0xFF;
        }
    }
    return out;
}

// The PNG file `bytes` as {width, height, rgba}; throws an Error saying why
// it cannot be read.
export async function readPng(bytes) {
    if (bytes.length < 8 || SIGNATURE.some((b, i) => bytes[i] !== b))
        throw new Error('not a PNG picture');
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let width = 0, height = 0, depth = 0, type = 0, interlace = 0;
    let palette = null, transparency = null;
    const idat = [];
    for (let at = 8; at + 8 <= bytes.length;) {
        const length = view.getUint32(at);
        const name = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
        const body = bytes.subarray(at + 8, at + 8 + length);
        at += 12 + length;
        if (name === 'IHDR') {
            width = new DataView(body.buffer, body.byteOffset).getUint32(0);
            height = new DataView(body.buffer, body.byteOffset).getUint32(4);
            [depth, type] = [body[8], body[9]];
            interlace = body[12];
        } else if (name === 'PLTE') palette = body;
        else if (name === 'tRNS') transparency = body;
        else if (name === 'IDAT') idat.push(body);
        else if (name === 'IEND') break;
    }
    const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
    if (width === 0 || height === 0 || channels === undefined)
        throw new Error('not a PNG picture this page reads');
    if (interlace !== 0 || depth === 16 || (type !== 0 && type !== 3 && depth !== 8))
        throw new Error('an interlaced or 16-bit PNG picture, which this page does not read');
    const bitsPerPixel = channels * depth;
    const rowBytes = Math.ceil((width * bitsPerPixel) / 8);
    const data = unfilter(await throughStream(new DecompressionStream('deflate'), concat(idat)),
                          height, rowBytes, Math.max(1, bitsPerPixel >> 3));
    const rgba = new Uint8Array(width * height * 4);
    const sample = (y, x) => {
        if (depth === 8) return data[y * rowBytes + x];
        const bit = x * depth;
        return (data[y * rowBytes + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
    };
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const out = 4 * (y * width + x);
            if (type === 3) {
                const index = sample(y, x);
                if (palette === null || 3 * index + 2 >= palette.length)
                    throw new Error('the PNG picture is damaged (an index past its palette)');
                rgba.set(palette.subarray(3 * index, 3 * index + 3), out);
                rgba[out + 3] = transparency !== null && index < transparency.length ? transparency[index] : 255;
            } else if (type === 0) {
                const grey = (sample(y, x) * 255) / ((1 << depth) - 1);
                rgba.fill(grey, out, out + 3);
                const key = transparency !== null ? (transparency[0] << 8) | transparency[1] : -1;
                rgba[out + 3] = sample(y, x) === key ? 0 : 255;
            } else {
                const p = data.subarray(y * rowBytes + x * channels, y * rowBytes + (x + 1) * channels);
                if (type === 4) rgba.set([p[0], p[0], p[0], p[1]], out);
                else if (type === 6) rgba.set(p, out);
                else {
                    rgba.set(p, out);
                    const keyed = transparency !== null && transparency.length >= 6 &&
                        [0, 1, 2].every((c) => ((transparency[2 * c] << 8) | transparency[2 * c + 1]) === p[c]);
                    rgba[out + 3] = keyed ? 0 : 255;
                }
            }
        }
    return { width, height, rgba };
}

function chunk(name, body) {
    const out = new Uint8Array(12 + body.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = name.charCodeAt(i);
    out.set(body, 8);
    view.setUint32(8 + body.length, crc32(out.subarray(4, 8 + body.length)));
    return out;
}

// A PNG file of `rgba` (width x height pixels of 4 bytes): true colour with
// alpha, each row unfiltered.
export async function writePng(width, height, rgba) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, 6, 0, 0, 0], 8);
    const raw = new Uint8Array(height * (1 + 4 * width));
    for (let y = 0; y < height; ++y)
        raw.set(rgba.subarray(4 * width * y, 4 * width * (y + 1)), y * (1 + 4 * width) + 1);
    const data = await throughStream(new CompressionStream('deflate'), raw);
    return concat([new Uint8Array(SIGNATURE), chunk('IHDR', header), chunk('IDAT', data),
                   chunk('IEND', new Uint8Array(0))]);
}

// The palette indexes of RGBA pixels, each colour taking the next index at
// its first appearance: {colours, palette, indexes}, or {error} for a
// picture that a MAG picture cannot hold.
export function indexColours(rgba) {
    const count = rgba.length / 4;
    const indexOf = new Map();
    const palette = new Uint8Array(768);
    const indexes = new Uint8Array(count);
    for (let i = 0; i < count; ++i) {
        if (rgba[4 * i + 3] !== 255)
            return { error: 'has pixels that are not fully opaque, which a MAG picture cannot hold' };
        const key = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
        let index = indexOf.get(key);
        if (index === undefined) {
            if (indexOf.size === 256)
                return { error: 'has more than 256 colours, which a MAG picture cannot hold' };
            index = indexOf.size;
            indexOf.set(key, index);
            palette.set(rgba.subarray(4 * i, 4 * i + 3), 3 * index);
        }
        indexes[i] = index;
    }
    return { colours: indexOf.size <= 16 ? 16 : 256, palette, indexes };
}
