// Dialogs of this folder that other screens open: the book designer opens
// "Chapter Image Size" with `openChapterImageSize()`.

export const pictureDialogs = $state({ chapterImageSize: false });

export function openChapterImageSize(): void {
  pictureDialogs.chapterImageSize = true;
}
