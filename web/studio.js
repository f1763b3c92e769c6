// SPDX-License-Identifier: MIT
// studio.js - the page: pictures opened from files, drawn with their facts
// and palette, saved as PNG or MAG, and transitions between two of them
// played and saved as MAG frames in a zip and as an animated GIF.
import { loadMagimage, pictureFacts, rgbOf, MASK_WIDTH, MASK_HEIGHT } from './magimage.js';
import { readPng, writePng, indexColours } from './png.js';
import { makeZip } from './zip.js';
import { makeGif } from './gif.js';

const mag = await loadMagimage();
const $ = (id) => document.getElementById(id);
const opened = [];   // {name, rgba, width, height, shownWidth, shownHeight, facts?, palette?, png?}
let chosen = -1;

// The library's own texts, which the tool set writes into a MAG picture
// made from a PNG picture that carries none.
const LIBRARY_TEXTS = mag.libraryTexts();

function say(text) { $('message').textContent = text; }

function download(name, blob) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
}

const baseName = (name) => name.replace(/\.[^.]*$/, '');

async function openFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const magic = new TextDecoder('latin1').decode(bytes.subarray(0, 6));
    if (magic === 'MAKI01' || magic === 'MAKI02') {
        const picture = mag.open(bytes);
        return { name: file.name, rgba: picture.rgba, width: picture.width, height: picture.height,
                 shownWidth: picture.facts.shownWidth, shownHeight: picture.facts.shownHeight,
                 facts: pictureFacts(picture, bytes.length),
                 palette: picture.pixelKind === 'palette' || picture.pixelKind === 'screen6' ? picture.palette : null };
    }
    const png = await readPng(bytes);
    return { name: file.name, rgba: png.rgba, width: png.width, height: png.height,
             shownWidth: png.width, shownHeight: png.height, png: true,
             facts: { width: png.width, height: png.height, file_size: bytes.length } };
}

async function openFiles(files) {
    for (const file of files) {
        try {
            opened.push(await openFile(file));
        } catch (error) {
            say(`${file.name}: ${error.message}`);
            continue;
        }
        listPictures();
        choose(opened.length - 1);
    }
}

function listPictures() {
    const list = $('pictures');
    list.replaceChildren(...opened.map((p, i) => {
        const item = document.createElement('li');
        item.textContent = `${p.name} (${p.width} x ${p.height})`;
        item.className = i === chosen ? 'chosen' : '';
        item.onclick = () => choose(i);
        return item;
    }));
    for (const id of ['background', 'layer'])
        $(id).replaceChildren(...opened.map((p, i) => new Option(p.name, i)));
    if (opened.length > 1)
        $('layer').value = String(opened.length - 1);
}

// `rgba` (width x height) on the canvas, each pixel sx x sy.
function drawPixels(rgba, width, height, sx, sy) {
    const canvas = $('picture');
    canvas.width = width * sx;
    canvas.height = height * sy;
    const context = canvas.getContext('2d');
    const image = new ImageData(new Uint8ClampedArray(rgba), width, height);
    if (sx === 1 && sy === 1) {
        context.putImageData(image, 0, 0);
        return;
    }
    const stored = new OffscreenCanvas(width, height);
    stored.getContext('2d').putImageData(image, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(stored, 0, 0, canvas.width, canvas.height);
}

function draw() {
    const p = opened[chosen];
    if (p === undefined)
        return;
    const zoom = Number($('zoom').value);
    const shown = $('aspect').value === 'shown';
    drawPixels(p.rgba, p.width, p.height, zoom * (shown ? p.shownWidth / p.width : 1),
               zoom * (shown ? p.shownHeight / p.height : 1));
}

function showFacts(p) {
    $('facts').replaceChildren(...Object.entries(p.facts).flatMap(([key, value]) => {
        const term = document.createElement('dt');
        term.textContent = key;
        const description = document.createElement('dd');
        description.textContent = typeof value === 'object' ? JSON.stringify(value) : String(value);
        description.dataset.key = key;
        return [term, description];
    }));
    const swatches = [];
    for (let i = 0; p.palette && i < p.palette.length / 3; ++i) {
        const [r, g, b] = p.palette.subarray(3 * i, 3 * i + 3);
        const hex = [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
        const swatch = document.createElement('span');
        const colour = document.createElement('i');
        colour.style.background = `#${hex}`;
        swatch.append(colour, `${i}: ${hex}`);
        swatches.push(swatch);
    }
    $('palette').replaceChildren(...swatches);
}

function choose(index) {
    chosen = index;
    say('');
    listPictures();
    showFacts(opened[index]);
    $('save-png').disabled = false;
    $('save-mag').disabled = !opened[index].png;
    draw();
}

// The MAG file of RGBA pixels, or throws saying why they make none.
function magOf(rgba, width, height) {
    const indexed = indexColours(rgba);
    if (indexed.error)
        throw new Error(indexed.error);
    return mag.encode({ width, height, colours: indexed.colours, palette: indexed.palette,
                        ...LIBRARY_TEXTS }, indexed.indexes);
}

async function savePng() {
    const p = opened[chosen];
    download(baseName(p.name) + '.png', new Blob([await writePng(p.width, p.height, p.rgba)], { type: 'image/png' }));
}

function saveMag() {
    const p = opened[chosen];
    try {
        download(baseName(p.name) + '.mag', new Blob([magOf(p.rgba, p.width, p.height)]));
    } catch (error) {
        say(`${p.name} ${error.message}`);
    }
}

function rgbaOf(rgb) {
    const rgba = new Uint8Array((rgb.length / 3) * 4).fill(255);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4)
        rgba.set(rgb.subarray(i, i + 3), j);
    return rgba;
}

// The transition's frames (RGBA, 640 x 400), or null with a message.
function transitionFrames() {
    const back = opened[Number($('background').value)];
    const layer = opened[Number($('layer').value)];
    const frames = Number($('frames').value);
    if (!back || !layer) {
        say('open two pictures of 640 x 400 first');
        return null;
    }
    for (const p of [back, layer])
        if (p.width !== MASK_WIDTH || p.height !== MASK_HEIGHT) {
            say(`${p.name} is not 640 x 400, the size of a transition's frames`);
            return null;
        }
    if (!(frames >= 2 && frames <= 4095)) {
        say('a transition has 2 to 4095 frames');
        return null;
    }
    const backRgb = rgbOf(back.rgba), layerRgb = rgbOf(layer.rgba);
    return mag.composeFrames(mag.transitionMasks($('kind').value, frames), backRgb, layerRgb)
        .map(rgbaOf);
}

function play() {
    const frames = transitionFrames();
    if (frames === null)
        return;
    let k = 0;
    const step = () => {
        drawPixels(frames[k], MASK_WIDTH, MASK_HEIGHT, 1, 1);
        if (++k < frames.length)
            requestAnimationFrame(step);
    };
    step();
}

function saveZip() {
    const frames = transitionFrames();
    if (frames === null)
        return;
    try {
        download('transition.zip', makeZip(frames.map((rgba, k) => (
            { name: `image${k.toString(16)}.mag`, bytes: magOf(rgba, MASK_WIDTH, MASK_HEIGHT) }))));
    } catch (error) {
        say(`a frame ${error.message}`);
    }
}

function saveGif() {
    const frames = transitionFrames();
    if (frames === null)
        return;
    const indexed = frames.map((rgba) => indexColours(rgba));
    if (indexed.some((frame) => frame.error)) {
        say('a frame has more than 256 colours, which a GIF frame cannot hold');
        return;
    }
    download('transition.gif', makeGif(MASK_WIDTH, MASK_HEIGHT, indexed, 10));
}

$('kind').replaceChildren(...mag.transitions().map((t) => {
    const option = new Option(t.name, t.name);
    option.title = t.description;
    return option;
}));
$('open').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';   // the same file may be opened again
    openFiles(files);
});
document.body.addEventListener('dragover', (event) => event.preventDefault());
document.body.addEventListener('drop', (event) => {
    event.preventDefault();
    openFiles([...event.dataTransfer.files]);
});
$('aspect').addEventListener('change', draw);
$('zoom').addEventListener('change', draw);
$('save-png').addEventListener('click', savePng);
$('save-mag').addEventListener('click', saveMag);
$('play').addEventListener('click', play);
$('save-zip').addEventListener('click', saveZip);
$('save-gif').addEventListener('click', saveGif);
document.body.dataset.ready = 'yes';
