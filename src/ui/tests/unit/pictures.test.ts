import { describe, expect, it } from 'vitest';
import { altFromFileName, counted, imageSizeEntry, sizeWord, uploadExtension, webAddress } from '../../src/lib/views/research/pictures';

describe('picture and web page rules', () => {
  it.each([
    ['photo.jpeg', 'jpeg'],
    ['archive.tar.gz', 'gz'],
    ['pasted', 'png'],
    ['trailing.', 'png']
  ])('a dropped file %j uploads with %j', (name, ext) => {
    expect(uploadExtension(name)).toBe(ext);
  });

  it.each([
    ['3', 10],
    ['250', 100],
    ['', 100],
    ['abc', 100],
    ['47.6', 48],
    [75, 75]
  ])('an exact image size of %j becomes %i', (entry, value) => {
    expect(imageSizeEntry(entry)).toBe(value);
  });

  it.each([
    [100, 'Full width (default)'],
    [75, 'Large'],
    [50, 'Medium'],
    [25, 'Small'],
    [20, 'Thumbnail']
  ])('a width of %i reads %j', (n, word) => {
    expect(sizeWord(n)).toBe(word);
  });

  it.each([
    ['example.com/a', 'https://example.com/a'],
    ['  example.com ', 'https://example.com'],
    ['HTTP://X', 'HTTP://X'],
    ['https://site.org/p', 'https://site.org/p']
  ])('a typed address %j is fetched as %j', (typed, url) => {
    expect(webAddress(typed)).toBe(url);
  });

  it('names a picture without its unique prefix and extension, and counts pictures', () => {
    expect(altFromFileName('3f2a-9c01.Harbour at dusk.png')).toBe('Harbour at dusk');
    expect(altFromFileName('0a1b2c.cover.jpg')).toBe('cover');
    expect(counted(1, 'image')).toBe('1 image');
    expect(counted(100, 'image')).toBe('100 images');
  });
});
