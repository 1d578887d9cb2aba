// What the page knows of the program beyond one tab; lost when the window closes. Each tab keeps
// its own flags in its own module: only what several tabs read lives here.
export const pageState = {
  // The last get_state answer, or null before the first. Written by the Install & Update tab
  // (every state refresh and "Use this folder"); the Features tab reads the installed version.
  lastState: null,
};
