// The benchmark's peer: the same PNG pictures decoded by pngjs and encoded
// by @point-of-sale/receipt-printer-encoder as ESC/POS column images (ESC *
// 24-dot bands) with its threshold algorithm, timed round after round, and
// the photo with its Floyd-Steinberg algorithm. Prints one JSON object: for
// each picture the encoding times in milliseconds (every round), the decode
// time and the size of the result; for the photo also fs_ms, the encoding
// times with Floyd-Steinberg.
//
// Usage: node encode.mjs <data directory> <rounds>
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';
import { PNG } from 'pngjs';

const [dir, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const pictures = { 'photo-png': 'photo.png', 'receipt-png': 'receipt.png' };
const THRESHOLD = 128;

function encode(image, algorithm = 'threshold') {
    const encoder = new ReceiptPrinterEncoder({ language: 'esc-pos', imageMode: 'column' });
    return encoder.image(image, image.width, image.height, algorithm, THRESHOLD).encode();
}

const result = {};
for (const [name, file] of Object.entries(pictures)) {
    const bytes = readFileSync(join(dir, file));
    const t0 = performance.now();
    const png = PNG.sync.read(bytes);
    const decodeMs = performance.now() - t0;
    const image = { data: new Uint8ClampedArray(png.data.buffer, png.data.byteOffset, png.data.length),
                    width: png.width, height: png.height };
    let size = encode(image).length; // warm-up
    const times = [];
    for (let r = 0; r < rounds; ++r) {
        const start = performance.now();
        size = encode(image).length;
        times.push(performance.now() - start);
    }
    result[name] = { width: png.width, height: png.height, decode_ms: decodeMs, encode_ms: times, bytes: size };
    if (name === 'photo-png') {
        encode(image, 'floydsteinberg'); // warm-up
        const fs = [];
        for (let r = 0; r < rounds; ++r) {
            const start = performance.now();
            encode(image, 'floydsteinberg');
            fs.push(performance.now() - start);
        }
        result[name].fs_ms = fs;
    }
}
console.log(JSON.stringify(result));
