// Writes the third-party streams the virtual printer's tests read
// (tests/virtual_printer/peers/*.bin), each made by an encoder from the
// npm registry at the version package.json pins:
//   rpe-*     @point-of-sale/receipt-printer-encoder (ESC/POS receipts)
//   ntp-*     node-thermal-printer (ESC/POS receipts, Epson type)
//   rl-*      receiptline (receipt markdown rendered as ESC/POS)
//   tspl-*    tspl-generator (TSPL labels)
// expected.json says what each must print: the symbols zbarimg is to read
// from its pictures and the words OCR is to find. The files are kept in the
// repository; to renew them: npm ci here, then node make_peer_streams.mjs.
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, 'package.json'));
const { default: ReceiptPrinterEncoder } = await import('@point-of-sale/receipt-printer-encoder');
const { ThermalPrinter, PrinterTypes, CharacterSet } = require('node-thermal-printer');
const receiptline = require('receiptline');
const { TSPLPrinter } = await import('tspl-generator');

const expected = {};
const write = (name, bytes, what) => {
    // receiptline gives its commands as a string of byte values.
    writeFileSync(join(here, `${name}.bin`), typeof bytes === 'string' ? Buffer.from(bytes, 'latin1') : Buffer.from(bytes));
    expected[name] = what;
};

function picture(width, height) {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const v = ((x >> 4) + (y >> 4)) % 2 ? 0 : 255; // a checkerboard of 16-dot squares
            data.set([v, v, v, 255], (y * width + x) * 4);
        }
    return { data, width, height };
}

// --- receipt-printer-encoder: code pages, symbols, pictures in both forms.
{
    const e = new ReceiptPrinterEncoder({ printerModel: 'epson-tm-t88vi', columns: 42 });
    e.initialize().codepage('auto').size(2, 2).line('Grüße').size(1, 1)
        .line('Preis 12,50 €').line('Ωmega Straße').line('Ελλάδα').line('Москва').newline().cut();
    write('rpe-code-pages', e.encode(), {
        text: ['Grüße', 'Preis 12,50 €', 'Москва'], lang: 'deu+rus', not_gbk: 'Москва',
    });
}
{
    const e = new ReceiptPrinterEncoder({ printerModel: 'epson-tm-t88vi' });
    e.initialize()
        .barcode('96385074', 'ean8', 60).barcode('4006381333931', 'ean13', 60)
        .barcode('012345678905', 'upca', 60).barcode('Zekora-128', 'code128', 60)
        .barcode('(01)09501101530003', 'gs1-128', 60)
        .qrcode('https://example.com/r/42', 2, 6, 'm')
        .pdf417('Zekora PDF417', { columns: 4 })
        .newline().cut();
    write('rpe-symbols', e.encode(), {
        symbols: ['EAN-8:96385074', 'EAN-13:4006381333931', 'UPC-A:012345678905', 'CODE-128:Zekora-128',
                  'CODE-128:GS1:0109501101530003', 'QR-Code:https://example.com/r/42', 'PDF417:Zekora PDF417'],
    });
}
for (const mode of ['column', 'raster']) {
    const e = new ReceiptPrinterEncoder({ printerModel: 'epson-tm-t88vi', imageMode: mode });
    e.initialize().image(picture(128, 96), 128, 96, 'threshold').cut();
    write(`rpe-picture-${mode}`, e.encode(), { picture: [128, 96] });
}

// --- node-thermal-printer: a Central European character set, an
// upside-down line, its own QR and CODE128, a beep.
{
    const p = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: 'tcp://127.0.0.1:9', characterSet: CharacterSet.PC852_LATIN2 });
    p.alignLeft();
    p.println('Zazolc gesla jazn');
    p.println('Łódź Kraków Wrocław');
    p.bold(true); p.println('TOTAL 42,00'); p.bold(false);
    p.code128('NTP-128');
    p.printQR('node-thermal-printer');
    p.upsideDown(true); p.println('UPSIDE DOWN'); p.upsideDown(false);
    p.beep();
    p.cut();
    write('ntp-receipt', p.getBuffer(), {
        text: ['Zazolc gesla jazn', 'Łódź Kraków Wrocław', 'TOTAL 42,00'], lang: 'pol', not_gbk: 'Łódź Kraków Wrocław',
        symbols: ['CODE-128:NTP-128', 'QR-Code:node-thermal-printer'], upside_down: 'UPSIDE DOWN',
    });
}

// --- receiptline: a receipt markdown document, in GB18030 and in the
// multilingual code pages.
{
    const doc = 'Zekora 收据\n^^^合计 | 12.50\n-\n{code:9501101530003; option:ean,hri}\n{code:receiptline; option:qrcode,4,m}\n=\n';
    write('rl-chinese', receiptline.transform(doc, { command: 'escpos', encoding: 'gb18030', cpl: 48 }), {
        text: ['Zekora 收据'], lang: 'chi_sim',
        symbols: ['EAN-13:9501101530003', 'QR-Code:receiptline'],
        as_picture: ['QR-Code:receiptline'], // receiptline draws its QR codes as graphics
    });
    const latin = 'Café | 3,20 €\nNaïve Größe | 4,10\n{code:ZEKORA39; option:code39,hri}\n';
    write('rl-latin', receiptline.transform(latin, { command: 'escpos', encoding: 'multilingual', cpl: 48 }), {
        text: ['Café 3,20 €', 'Naïve Größe 4,10'], lang: 'deu', symbols: ['CODE-39:ZEKORA39'],
    });
}

// --- tspl-generator: a shipping label.
{
    const t = new TSPLPrinter('METRIC');
    t.initialize({ width: 60, height: 40, gap: 2 });
    t.addText({ x: 20, y: 20, font: '3', text: 'SHIP TO ZEKORA' });
    t.addBarcode(20, 60, '128', 60, 'LBL-0042', 1);
    t.addBarcode(40, 160, 'EAN13', 50, '4006381333931', 1);
    t.addQRCode(340, 20, 'https://example.com/l/42', 'M', 4, 'A');
    t.addBox(10, 10, 470, 310, 2);
    t.addTextBlock(20, 240, 300, 60, '2', 'A text block that wraps over lines');
    t.print(1, 1);
    write('tspl-label', t.getBuffer ? t.getBuffer() : t.getCommands(), {
        text: ['SHIP TO ZEKORA', 'A text block that wraps', 'over lines'], lang: 'eng',
        symbols: ['CODE-128:LBL-0042', 'EAN-13:4006381333931', 'QR-Code:https://example.com/l/42'],
    });
}

writeFileSync(join(here, 'expected.json'), JSON.stringify(expected, null, 2) + '\n');
