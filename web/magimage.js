// SPDX-License-Identifier: MIT
// magimage.js - MAG pictures in the browser (and any ES module host) on the
// library's WebAssembly build: open bytes into facts, palette and RGBA rows;
// encode indexed rows into MAG bytes; the transitions' masks and the
// compositor's frames.
//
//     import { loadMagimage } from './magimage.js';
//     const mag = await loadMagimage();
//     const picture = mag.open(bytes);      // facts, palette, rgba, damage
//     const file = mag.encode(facts, indexes);
//     mag.libraryTexts();                   // the texts the tool set writes
import loadWasm from './magimage_wasm.mjs';

// The facts web_fact gives, in its order.
const FACT_NAMES = [
    'width', 'height', 'colours', 'xStart', 'yStart', 'machineCode', 'machineFlags',
    'screenMode', 'lines200', 'variant', 'pixels', 'rgbWidth', 'shownWidth', 'shownHeight',
    'machineNameLength', 'userNameLength', 'commentLength',
    'pixelDataMissing', 'flagAMissing', 'flagBMissing', 'copiesOutside',
    'eightColourValues', 'areasPastEnd',
];
const DAMAGE_NAMES = FACT_NAMES.slice(17);
export const VARIANTS = ['MAKI02', 'MAKI01A', 'MAKI01B'];
export const PIXEL_KINDS = ['palette', 'yjk', 'yjk+palette', 'screen6'];
export const MASK_WIDTH = 640;
export const MASK_HEIGHT = 400;
export const MASK_FRAME_BYTES = 32000;

export class MagError extends Error {
    constructor(status, text) {
        super(text);
        this.status = status;
    }
}

// The bytes of `length` at `pointer` of the module's memory, copied out.
function copyOut(module, pointer, length) {
    return module.HEAPU8.slice(pointer, pointer + length);
}

// `bytes` copied into a block of the module's memory; the caller frees it.
function copyIn(module, bytes) {
    const pointer = module._malloc(Math.max(bytes.length, 1));
    if (pointer === 0)
        throw new MagError(6, 'memory could not be had');
    module.HEAPU8.set(bytes, pointer);
    return pointer;
}

// The texts of a decoded picture (`facts` holding their lengths) as bytes.
function textsOf(module, handle, facts) {
    return {
        machineName: copyOut(module, module._web_machine_name(handle), facts.machineNameLength),
        userName: copyOut(module, module._web_user_name(handle), facts.userNameLength),
        comment: copyOut(module, module._web_comment(handle), facts.commentLength),
    };
}

// The library's own texts, those its programs write into a picture that
// brings none: {machineName, userName, comment} as bytes.
function libraryTexts(module) {
    const handle = module._web_library_texts();
    if (handle === 0)
        throw new MagError(6, 'memory could not be had');
    try {
        const facts = {};
        for (const name of ['machineNameLength', 'userNameLength', 'commentLength'])
            facts[name] = module._web_fact(handle, FACT_NAMES.indexOf(name));
        return textsOf(module, handle, facts);
    } finally {
        module._web_picture_free(handle);
    }
}

function openPicture(module, bytes, maxPixels) {
    const input = copyIn(module, bytes);
    const handle = module._web_decode(input, bytes.length, maxPixels >>> 0);
    try {
        if (handle === 0)
            throw new MagError(6, 'memory could not be had');
        const status = module._web_status(handle);
        if (status !== 0)
            throw new MagError(status, module.UTF8ToString(module._web_status_text(status)));
        const facts = {};
        FACT_NAMES.forEach((name, number) => { facts[name] = module._web_fact(handle, number); });
        const damage = {};
        for (const name of DAMAGE_NAMES) {
            damage[name] = facts[name];
            delete facts[name];
        }
        facts.lines200 = facts.lines200 !== 0;
        return {
            facts,
            damage,
            damaged: Object.values(damage).some((count) => count > 0),
            variant: VARIANTS[facts.variant],
            pixelKind: PIXEL_KINDS[facts.pixels],
            palette: copyOut(module, module._web_palette(handle), 3 * facts.colours),
            ...textsOf(module, handle, facts),
            width: facts.rgbWidth,
            height: facts.height,
            rgba: copyOut(module, module._web_rgba(handle), 4 * facts.rgbWidth * facts.height),
        };
    } finally {
        module._web_picture_free(handle);
        module._free(input);
    }
}

// Encodes `indexes` (width x height bytes) under `info`: width, height,
// colours (8, 16, 256), palette (colours x 3 bytes) and, where given,
// xStart, yStart, machineCode, machineFlags, screenMode, lines200 and the
// texts machineName, userName, comment as bytes.
function encodePicture(module, info, indexes) {
    const texts = [info.machineName, info.userName, info.comment]
        .map((text) => text ?? new Uint8Array(0));
    const facts = new Uint32Array([
        info.width, info.height, info.colours, info.xStart ?? 0, info.yStart ?? 0,
        info.machineCode ?? 0, info.machineFlags ?? 0, info.screenMode ?? 0,
        info.lines200 ? 1 : 0, texts[0].length, texts[1].length, texts[2].length,
    ]);
    const palette = new Uint8Array(768);
    palette.set(info.palette.subarray(0, 3 * Math.min(info.colours, 256)));
    const blocks = [new Uint8Array(facts.buffer), palette, ...texts, indexes]
        .map((bytes) => copyIn(module, bytes));
    const results = module._malloc(8);
    try {
        const status = module._web_encode(...blocks, results, results + 4);
        if (status !== 0)
            throw new MagError(status, module.UTF8ToString(module._web_status_text(status)));
        const out = module.HEAPU32[results >>> 2];
        const size = module.HEAPU32[(results >>> 2) + 1];
        const file = copyOut(module, out, size);
        module._web_free(out);
        return file;
    } finally {
        blocks.forEach((block) => module._free(block));
        module._free(results);
    }
}

// The transitions of the mask generator: [{name, description}].
function transitionList(module) {
    const list = [];
    for (let i = 0; i < module._web_transition_count(); ++i)
        list.push({
            name: module.UTF8ToString(module._web_transition_name(i)),
            description: module.UTF8ToString(module._web_transition_description(i)),
        });
    return list;
}

// The `frames` masks (MASK_FRAME_BYTES each) of transition `name`.
function transitionMasks(module, name, frames, { size = 40, seed = 1 } = {}) {
    const index = transitionList(module).findIndex((t) => t.name === name);
    if (index < 0)
        throw new MagError(9, `no transition called ${name}`);
    if (!(frames >= 2))
        throw new MagError(9, 'a transition has 2 frames or more');
    const order = module._web_transition_order(index, size, seed);
    if (order === 0)
        throw new MagError(6, 'memory could not be had');
    const mask = module._malloc(MASK_FRAME_BYTES);
    try {
        const masks = [];
        for (let k = 0; k < frames; ++k) {
            module._web_mask_frame(order, k, frames, mask);
            masks.push(copyOut(module, mask, MASK_FRAME_BYTES));
        }
        return masks;
    } finally {
        module._free(mask);
        module._web_order_free(order);
    }
}

// Compositor frames: 640 x 400 pixels of red, green and blue each, from
// `layer` where the bit of its mask (of `masks`) is 1, from `background`
// where it is 0.
function composeFrames(module, masks, background, layer) {
    const bytes = MASK_WIDTH * MASK_HEIGHT * 3;
    if (masks.some((mask) => mask.length !== MASK_FRAME_BYTES) || background.length !== bytes ||
        layer.length !== bytes)
        throw new MagError(9, 'a frame is 640 x 400 pixels of 3 bytes under a mask of 32000 bytes');
    const blocks = [new Uint8Array(MASK_FRAME_BYTES), background, layer, new Uint8Array(bytes)]
        .map((b) => copyIn(module, b));
    try {
        return masks.map((mask) => {
            module.HEAPU8.set(mask, blocks[0]);
            module._web_compose(...blocks);
            return copyOut(module, blocks[3], bytes);
        });
    } finally {
        blocks.forEach((block) => module._free(block));
    }
}

// The red, green and blue bytes of RGBA pixels (a compositor frame's form).
export function rgbOf(rgba) {
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3)
        rgb.set(rgba.subarray(i, i + 3), j);
    return rgb;
}

// The module, ready: its calls bound to one instance of the WebAssembly code.
export async function loadMagimage() {
    const module = await loadWasm();
    return {
        open: (bytes, { maxPixels = 0 } = {}) => openPicture(module, bytes, maxPixels),
        encode: (info, indexes) => encodePicture(module, info, indexes),
        libraryTexts: () => libraryTexts(module),
        transitions: () => transitionList(module),
        transitionMasks: (name, frames, settings) => transitionMasks(module, name, frames, settings),
        composeFrames: (masks, background, layer) => composeFrames(module, masks, background, layer),
        composeFrame: (mask, background, layer) => composeFrames(module, [mask], background, layer)[0],
    };
}

const DAMAGE_KEYS = {
    pixelDataMissing: 'pixel_data_missing', flagAMissing: 'flag_a_missing',
    flagBMissing: 'flag_b_missing', copiesOutside: 'copies_outside',
    eightColourValues: 'eight_colour_values', areasPastEnd: 'areas_past_end',
};
const JSON_PIXEL_KINDS = ['palette', 'yjk', 'yjk_palette', 'screen6'];

// A text field's Shift-JIS bytes in UTF-8, without trailing blanks when `trim`.
function shownText(bytes, trim) {
    let length = bytes.length;
    while (trim && length > 0 && bytes[length - 1] === 0x20)
        --length;
    return new TextDecoder('shift_jis').decode(bytes.subarray(0, length));
}

// The facts of an opened picture under the names and in the order of the
// tool set's JSON facts (with the file's size, without its name).
export function pictureFacts(picture, fileSize) {
    const f = picture.facts;
    const damage = {};
    for (const [name, key] of Object.entries(DAMAGE_KEYS))
        if (picture.damage[name] > 0)
            damage[key] = picture.damage[name];
    return {
        variant: picture.variant, width: f.width, height: f.height, colours: f.colours,
        screen_mode: f.screenMode, lines_200: f.lines200, pixels: JSON_PIXEL_KINDS[f.pixels],
        pixel_width: f.rgbWidth, shown_width: f.shownWidth, shown_height: f.shownHeight,
        x_start: f.xStart, y_start: f.yStart, machine: shownText(picture.machineName, true),
        user: shownText(picture.userName, true), comment: shownText(picture.comment, false),
        machine_code: f.machineCode, machine_flags: f.machineFlags, file_size: fileSize, damage,
    };
}
