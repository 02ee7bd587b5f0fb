// cellstore's report in Debian's Chromium, driven through puppeteer-core: axe-core finds
// nothing of moderate impact or worse, the page fits a phone's and a small laptop's
// viewport without sideways scrolling, and printed on A4 and Letter every day's hours
// and every place are there whole in the PDF's text (pdftotext).
//   node report_page.js CELLSTORE NODE_MODULES OUTPUT_DIR
// The screenshots and PDFs stay in OUTPUT_DIR, to be looked at.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const [cellstore, modules, output] = process.argv.slice(2).map((arg) => path.resolve(arg));
const puppeteer = require(path.join(modules, 'puppeteer-core'));
const axe = require(path.join(modules, 'axe-core'));

function record(month, day, hour, minute, cell) {
    const weekday = new Date(Date.UTC(2024, month - 1, day)).getUTCDay();
    const weekend = weekday === 0 || weekday === 6 ? 1 : 0;
    const code = ((((month - 1) + 12 * weekend) * 31 + (day - 1)) * 24 + hour) * 60 + minute;
    const bytes = Buffer.alloc(8);
    bytes.writeUInt32LE(code, 0);
    bytes.writeUInt32LE(cell | (1 << 16), 4);
    return bytes;
}

function places(list) {
    const count = Buffer.alloc(4);
    count.writeInt32LE(list.length);
    return Buffer.concat([count, ...list.map(([name, cells]) => {
        const bytes = Buffer.alloc(128);
        bytes.write(name, 0, 62, 'utf16le');
        cells.forEach((cell, i) => bytes.writeUInt32LE(cell | (1 << 16), 64 + 4 * i));
        return bytes;
    })]);
}

// A week and a day of 2024: home, the way, work (two spellings of one place), lunch at
// a café with a long name, a few short stays, the gym; the weekend at the dacha.
const Names = ['Дом', 'Работа, офис 5', 'РАБОТА, ОФИС 5', 'Кафе «Ромашка» у самого вокзала',
    'Спортзал', 'Дача у самого дальнего озера Ё'];
function history() {
    const days = [];
    for (let day = 6; day <= 13; ++day) {
        const weekend = day === 11 || day === 12;
        const at = (h, m, cell) => record(5, day, h, m, cell);
        days.push(at(0, 0, 1), at(7, 30, 9));
        if (weekend) {
            days.push(at(9, 0, 6), at(18, 0, 9));
        } else {
            days.push(at(8, 0, 2), at(12, 0, 4), at(12, 50, 9), at(12, 55, 8), at(13, 0, 3),
                at(17, 30, 9), at(18, 0, 5), at(19, 30, 9));
        }
        days.push(at(20, 0, 1));
    }
    return Buffer.concat(days);
}

let folder, page, browser;

test.before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cellstore-report-'));
    fs.mkdirSync(output, { recursive: true });
    fs.writeFileSync(path.join(folder, 'cells.dat'), history());
    fs.writeFileSync(path.join(folder, 'places.dat'), places(
        [[Names[0], [1]], [Names[1], [2]], [Names[2], [3]], [Names[3], [4]], [Names[4], [5]],
            [Names[5], [6]]]));
    const html = path.join(output, 'report.html');
    execFileSync(cellstore, ['-d', folder, 'report', '--year', '2024', '-o', html],
        { stdio: ['ignore', 'ignore', 'pipe'] });
    const flags = ['--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'];
    if (process.getuid() === 0) {
        flags.push('--no-sandbox');
    }
    browser = await puppeteer.launch({
        executablePath: '/usr/bin/chromium', headless: true, args: flags,
        userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'cellstore-chromium-')),
        protocolTimeout: 60000,
    });
    page = await browser.newPage();
    // Nothing may come from the network: any request but the page itself fails the test.
    await page.setRequestInterception(true);
    page.on('request', (request) => {
        if (request.url().startsWith('file://') && request.url().endsWith('report.html')) {
            request.continue();
        } else {
            request.abort();
            assert.fail('the page asked for ' + request.url());
        }
    });
    await page.goto('file://' + html, { waitUntil: 'load' });
});

test.after(async () => {
    await browser?.close();
    fs.rmSync(folder, { recursive: true, force: true });
});

test('axe-core finds nothing of moderate impact or worse', async () => {
    await page.setViewport({ width: 1024, height: 768 });
    await page.addScriptTag({ content: axe.source });
    const found = await page.evaluate(async () => {
        const result = await window.axe.run(document, { resultTypes: ['violations'] });
        return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length }));
    });
    const bad = found.filter((v) => ['moderate', 'serious', 'critical'].includes(v.impact));
    assert.deepEqual(bad, []);
    const outline = await page.evaluate(() => ({
        mains: document.querySelectorAll('main').length,
        h1: document.querySelectorAll('h1').length,
        weeks: [...document.querySelectorAll('h2')].map((h) => h.textContent),
        svgs: [...document.querySelectorAll('svg.band')].map((s) =>
            [s.getAttribute('role'), s.getAttribute('aria-label')]),
    }));
    assert.equal(outline.mains, 1);
    assert.equal(outline.h1, 1);
    assert.deepEqual(outline.weeks, ['Week from Monday 2024-05-06', 'Week from Monday 2024-05-13',
        'Places']);
    assert.equal(outline.svgs.length, 8);
    for (const [role] of outline.svgs) {
        assert.equal(role, 'img');
    }
    assert.match(outline.svgs[0][1],
        /^Monday 2024-05-06: Дом: 00:00 – 07:30 \(7:30\); \(no place\): 07:30 – 08:00 \(0:30\); Работа, офис 5: 08:00 – 12:00/);
    assert.match(outline.svgs[7][1], /; Дом: from 20:00, under way when the files were copied$/);
});

// The PNG's width, from its header.
function pngWidth(file) {
    return fs.readFileSync(file).readUInt32BE(16);
}

for (const width of [375, 1024]) {
    test(`fits a ${width} px viewport, each day's hours below its band`, async () => {
        await page.setViewport({ width, height: 700 });
        const layout = await page.evaluate(() => ({
            scrollWidth: document.documentElement.scrollWidth,
            days: [...document.querySelectorAll('.day[id]')].map((day) => {
                const band = day.querySelector('svg').getBoundingClientRect();
                const items = [...day.querySelectorAll('.hours li')].map((li) => li.getBoundingClientRect());
                return {
                    band: { left: band.left, right: band.right, bottom: band.bottom },
                    top: Math.min(...items.map((r) => r.top)),
                    right: Math.max(...items.map((r) => r.right)),
                };
            }),
        }));
        assert.equal(layout.scrollWidth, width);
        for (const day of layout.days) {
            assert.ok(day.top >= day.band.bottom, JSON.stringify(day));
            assert.ok(day.right <= width, JSON.stringify(day));
            assert.ok(day.band.right <= width && day.band.right - day.band.left > width * 0.6);
        }
        const shot = path.join(output, `report-${width}.png`);
        await page.screenshot({ path: shot, fullPage: true });
        assert.equal(pngWidth(shot), width);
    });
}

// Text with its spaces made one, as pdftotext breaks and spaces it.
function words(text) {
    return text.replace(/\s+/g, ' ').trim();
}

for (const format of ['A4', 'Letter']) {
    test(`prints whole on ${format}`, async () => {
        await page.setViewport({ width: 1024, height: 768 });
        const pdf = path.join(output, `report-${format}.pdf`);
        await page.pdf({ path: pdf, format, printBackground: true });
        const text = words(execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-']).toString());
        const expected = await page.evaluate(() => ({
            hours: [...document.querySelectorAll('.hours, .week')].map((list) =>
                [...list.querySelectorAll('li')].map((li) => li.textContent)),
            places: [...document.querySelectorAll('table tr td:first-child')].map((td) => td.textContent),
        }));
        assert.equal(expected.hours.length, 8 + 2);
        // Every day's and week's hours there whole, as often as the page has them (pdftotext
        // gives the lists' items in its own order).
        const items = new Map();
        for (const item of expected.hours.flat()) {
            items.set(item, (items.get(item) || 0) + 1);
        }
        for (const [item, count] of items) {
            const escaped = words(item).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
            const found = text.match(new RegExp(`(?<=^| )${escaped}(?= |$)`, 'g')) || [];
            assert.ok(found.length >= count, `${item}: ${found.length} of ${count}`);
        }
        for (const name of [...Names.filter((n) => n !== Names[2]), '(no place)']) {
            assert.ok(expected.places.includes(name), name);
            assert.ok(text.includes(name), name);
        }
        execFileSync('pdftoppm', ['-png', '-r', '60', pdf, pdf.replace(/\.pdf$/, '')]);
    });
}
