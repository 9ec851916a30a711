// The course illustrations: each name's file among the page's built assets, and its size, which
// the reader gives the image as attributes so the page does not jump while it loads.
const files = import.meta.glob<string>("../assets/academy/image*.webp", {
  eager: true,
  import: "default",
});

/** "image1" to "image18" -> the file's URL path in the built page. */
export const academyShots: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(files).map(([path, url]) => [path.replace(/^.*\/(image\d+)\.webp$/, "$1"), url]),
);

export interface ShotSize {
  width: number;
  height: number;
}

const wide = (height: number): ShotSize => ({ width: 900, height });

export const academyShotSizes: Readonly<Record<string, ShotSize>> = {
  image1: wide(454),
  image2: wide(450),
  image3: wide(416),
  image4: wide(416),
  image5: wide(423),
  image6: wide(341),
  image7: wide(821),
  image8: wide(158),
  image9: wide(342),
  image10: wide(507),
  image11: wide(452),
  image12: wide(523),
  image13: wide(504),
  image14: { width: 803, height: 665 },
  image15: wide(270),
  image16: wide(425),
  image17: wide(430),
  image18: wide(479),
};
