// A stand-in for the page's document, for Node tests of avatars: elements
// keep their class, text, visibility and style, and the body lists them.
export function fakeDoc() {
  const body = {
    children: [],
    appendChild(element) {
      this.children.push(element);
      element.parent = body;
    },
  };
  const createElement = (tagName) => ({
    tagName,
    className: '',
    textContent: '',
    hidden: false,
    style: {},
    remove() {
      body.children = body.children.filter((e) => e !== this);
    },
  });
  return { body, createElement, tags: () => body.children.map((e) => e.textContent).sort() };
}
