// Writes third-party ESC/POS streams for the virtual printer's fuzz target
// into tests/fuzz/vp-streams/ (peer-*.bin): receipts as a JavaScript
// point-of-sale encoder sends them (@point-of-sale/receipt-printer-encoder,
// the benchmarks' peer at its pinned version) for several printer models:
// code pages, styles, tables and boxes, barcodes of each symbology, QR
// codes, column and raster pictures of each dither, cuts and pulses. The
// files are kept in the repository; run it again (after `bench/setup.sh`)
// to renew them.
//
// Usage: node tests/fuzz/make_vp_streams.mjs [OUT_DIR]
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
// The package as Node.js resolves it from the benchmarks' peer folder.
const peer = createRequire(join(here, '../../bench/peer/package.json'));
const { default: ReceiptPrinterEncoder } = await import(
    pathToFileURL(peer.resolve('@point-of-sale/receipt-printer-encoder')).href);
const out = process.argv[2] || join(here, 'vp-streams');
mkdirSync(out, { recursive: true });

function picture(width, height) {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const v = Math.round(128 + 100 * Math.sin(x / 7) * Math.cos(y / 5));
            data.set([v, v, v, 255], (y * width + x) * 4);
        }
    }
    return { data, width, height };
}

const write = (name, bytes) => writeFileSync(join(out, `peer-${name}.bin`), bytes);

for (const model of ['epson-tm-t88vi', 'pos-5890', 'xprinter-xp-n160ii', 'star-tsp100iv']) {
    const e = new ReceiptPrinterEncoder({ printerModel: model, language: 'esc-pos', columns: 42 });
    e.initialize().codepage('auto')
        .align('center').bold(true).size(2, 2).line('Zekora café').size(1, 1).bold(false)
        .align('left').line('Grüße, € 12,50 — naïve Ωmega').underline(true).line('underlined').underline(false)
        .italic(true).line('italic').italic(false).invert(true).line('inverted').invert(false)
        .rule({ style: 'double' })
        .table([{ width: 20, align: 'left' }, { width: 10, align: 'right' }],
               [['Kaffee', '€ 3,20'], ['Kuchen', '€ 4,10']])
        .box({ width: 30, style: 'single' }, 'boxed text')
        .newline(2);
    write(`text-${model}`, e.encode());
}

const codes = [['upca', '012345678905'], ['upce', '01234565'], ['ean13', '4006381333931'], ['ean8', '96385074'],
    ['code39', 'ZEKORA-39'], ['itf', '12345678'], ['codabar', 'A40156B'], ['code93', 'CODE93'],
    ['code128', 'Zekora-128'], ['gs1-128', '(01)09501101530003'], ['gs1-databar-omni', '0950110153000']];
{
    const e = new ReceiptPrinterEncoder({ language: 'esc-pos' });
    e.initialize();
    for (const [symbology, value] of codes) {
        try { e.barcode(value, symbology, 60); } catch (err) { /* a symbology the model lacks */ }
    }
    e.qrcode('https://example.com/r/42', 2, 6, 'm').pulse().cut('partial');
    write('symbols', e.encode());
}

for (const mode of ['column', 'raster']) {
    for (const algorithm of ['threshold', 'bayer', 'floydsteinberg', 'atkinson']) {
        const e = new ReceiptPrinterEncoder({ language: 'esc-pos', imageMode: mode });
        const p = picture(96, 48);
        e.initialize().image(p, p.width, p.height, algorithm, 128).cut();
        write(`picture-${mode}-${algorithm}`, e.encode());
    }
}
