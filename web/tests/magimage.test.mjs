// SPDX-License-Identifier: MIT
// The page's module under Node's test runner, against the native tools'
// output on the same pictures: FIXTURES names the folder that
// check_module.sh filled, WEB the built page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const fixtures = process.env.FIXTURES;
const { loadMagimage, pictureFacts, rgbOf, MASK_FRAME_BYTES } = await import(join(process.env.WEB, 'magimage.js'));
const { readPng, indexColours } = await import(join(process.env.WEB, 'png.js'));
const mag = await loadMagimage();
const read = (name) => new Uint8Array(readFileSync(join(fixtures, name)));
const pictures = readdirSync(fixtures).filter((name) => name.endsWith('.mag') && !name.startsWith('image'));

test('every picture decodes to the colours of the native converter\'s PNG', async () => {
    assert.ok(pictures.length >= 4);
    for (const name of pictures) {
        const picture = mag.open(read(name));
        const png = await readPng(read(join('shown', name.replace(/mag$/, 'png'))));
        assert.deepEqual([picture.width, picture.height], [png.width, png.height], name);
        assert.deepEqual(picture.rgba, png.rgba, name);
    }
});

test('every picture\'s facts are the facts the tool set tells', () => {
    for (const name of pictures) {
        const bytes = read(name);
        const expected = JSON.parse(readFileSync(join(fixtures, name + '.json'), 'utf8'));
        delete expected.file;
        delete expected.file_hex;
        assert.deepEqual(pictureFacts(mag.open(bytes), bytes.length), expected, name);
    }
});

test('a cut picture opens with its damage told', () => {
    const picture = mag.open(read('cut.mag'));
    assert.equal(picture.damaged, true);
    assert.ok(picture.damage.pixelDataMissing > 0);
});

test('what is no MAG picture is refused with the reason', () => {
    const cases = [[new Uint8Array(0), 1], [new TextEncoder().encode('GIF89a not a picture'), 2],
                   [read('background.mag').subarray(0, 40), 3]];
    for (const [bytes, status] of cases)
        assert.throws(() => mag.open(bytes), (e) => e.status === status);
    assert.throws(() => mag.open(read('background.mag'), { maxPixels: 1000 }), (e) => e.status === 5);
});

test('a PNG picture is encoded into the bytes the native converter writes', async () => {
    for (const name of ['background', 'layer']) {
        const png = await readPng(read(name + '.png'));
        const indexed = indexColours(png.rgba);
        const file = mag.encode({ width: png.width, height: png.height, colours: indexed.colours,
                                  palette: indexed.palette, ...mag.libraryTexts() },
                                 indexed.indexes);
        assert.deepEqual(file, read(name + '.mag'), name);
    }
});

test('a picture encoded keeps its pixels and facts', () => {
    const palette = new Uint8Array(48).map((_, i) => i * 5);
    const indexes = new Uint8Array(32 * 3).map((_, i) => (i * 7) % 16);
    const file = mag.encode({ width: 32, height: 3, colours: 16, palette, xStart: 8, yStart: 2,
                              userName: new TextEncoder().encode('name') }, indexes);
    const picture = mag.open(file);
    assert.equal(picture.facts.xStart, 8);
    assert.equal(picture.facts.yStart, 2);
    assert.equal(new TextDecoder().decode(picture.userName).trimEnd(), 'name');
    for (let i = 0; i < indexes.length; ++i)
        assert.deepEqual(picture.rgba.subarray(4 * i, 4 * i + 3), palette.subarray(3 * indexes[i], 3 * indexes[i] + 3));
    assert.throws(() => mag.encode({ width: 32, height: 3, colours: 8, palette }, indexes), (e) => e.status === 9);
});

test('a PNG picture of too many colours or of transparency is refused with the reason', () => {
    const many = new Uint8Array(4 * 300).map((_, i) => [i >> 2, i >> 10, 0, 255][i % 4]);
    assert.match(indexColours(many).error, /more than 256 colours/);
    assert.match(indexColours(new Uint8Array([1, 2, 3, 128])).error, /not fully opaque/);
});

test('a transition\'s masks are the mask data file the native generator writes', () => {
    assert.ok(mag.transitions().some((t) => t.name === 'wipe-right'));
    const masks = mag.transitionMasks('wipe-right', 8);
    const file = read('wipe-right.da2');
    assert.equal(file.length, 8 * MASK_FRAME_BYTES);
    masks.forEach((mask, k) => assert.deepEqual(mask, file.subarray(k * MASK_FRAME_BYTES, (k + 1) * MASK_FRAME_BYTES), `frame ${k}`));
});

test('a compositor frame shows the compositor\'s frame', () => {
    const back = rgbOf(mag.open(read('background.mag')).rgba);
    const layer = rgbOf(mag.open(read('layer.mag')).rgba);
    const masks = mag.transitionMasks('wipe-right', 8);
    mag.composeFrames(masks, back, layer).forEach((frame, k) =>
        assert.deepEqual(frame, rgbOf(mag.open(read(`image${k}.mag`)).rgba), `frame ${k}`));
    assert.deepEqual(mag.composeFrame(masks[3], back, layer), rgbOf(mag.open(read('image3.mag')).rgba));
});
