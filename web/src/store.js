// Where the browser lets a page keep files on disk (its origin-private file
// system: Firefox, and Chromium for a page from a server), the sink worker
// writes each .PRN there as it is made, and the download reads it from
// disk: the output is never held in memory. Each open page has a folder of
// its own, zelstrip-output/page-..., a folder in it for each run, and holds
// a lock of the same name while it is open. A page removes a batch's runs
// when the next batch starts, and at its start the folders of pages whose
// lock nobody holds (closed, or gone in a crash).
const ROOT = "zelstrip-output";

/**
 * Removes the folders in `root` of pages that are closed, all but `own`.
 * @param {FileSystemDirectoryHandle} root
 * @param {string} own
 */
async function sweep(root, own) {
  const { held = [] } = await navigator.locks.query();
  const live = new Set(held.map((lock) => lock.name));
  for await (const name of root.keys()) {
    // One still in use elsewhere is tried again by the next page.
    if (name !== own && !live.has(`${ROOT}/${name}`)) await root.removeEntry(name, { recursive: true }).catch(() => {});
  }
}

/**
 * The page's folder on disk: each run's Target, whether the disk has room,
 * and the removal of the runs made.
 * @typedef {{ target: () => import("./protocol.js").Target, hasRoom: (bytes: number) => Promise<boolean>,
 *   clear: () => Promise<void> }} Store
 */

/**
 * The page's folder, or null with `why`: null where the browser gives this
 * page none (no such file system, a page from disk in Chromium, a private
 * window), else the reason it failed, for the page to show.
 * @returns {Promise<{ store: Store | null, why: string | null }>}
 */
export async function openStore() {
  if (!navigator.locks || !navigator.storage?.getDirectory) return { store: null, why: null };
  try {
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle(ROOT, { create: true });
    const id = `page-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
    await new Promise((held) =>
      navigator.locks.request(`${ROOT}/${id}`, () => {
        held(undefined);
        return new Promise(() => {}); // held while the page is open
      }),
    );
    await sweep(root, id);
    const dir = await root.getDirectoryHandle(id, { create: true });
    let runs = 0; // made
    let cleared = 0; // removed, from the first
    /** @type {Store} */
    const store = {
      // A new run's folder, as the sink's Target.
      target: () => ({ kind: "disk", path: [ROOT, id, String(++runs)] }),
      // True when the disk has `bytes` to spare.
      hasRoom: (bytes) => navigator.storage.estimate().then(({ quota, usage }) => quota === undefined || usage === undefined || quota - usage >= bytes),
      // Removes the runs made up to now; those made meanwhile stay.
      clear: async () => {
        for (const last = runs; cleared < last; ) await dir.removeEntry(String(++cleared), { recursive: true }).catch(() => {});
      },
    };
    return { store, why: null };
  } catch (e) {
    const error = e instanceof DOMException || e instanceof Error ? e : new Error(String(e));
    return { store: null, why: error.name === "SecurityError" ? null : `${error.name}: ${error.message}` };
  }
}
