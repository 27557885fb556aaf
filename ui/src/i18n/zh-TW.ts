import type { CompleteLanguage } from './types';

// Traditional Chinese: to be translated. Fill in every key of en.ts (same placeholders), then set
// `complete` to true so that the dictionary test checks it.
const dictionary: CompleteLanguage = {
  complete: false,
  texts: {},
};

export default dictionary;
