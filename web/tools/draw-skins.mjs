// Draws the built-in skins into public/skins/: sheets, avatars, manifests. Run: node tools/draw-skins.mjs
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Grid, Image, encodeGif, encodePng, hex } from './pixels.mjs'

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'skins')
const OUTLINE = hex('#2b2233')
const WHITE = hex('#ffffff')
const INK = hex('#1d1a24')
const BLUSH = hex('#ff9fb2')
const DUST = hex('#d9cbb0')

function write(id, file, bytes) {
  const path = join(ROOT, id, file)
  mkdirSync(dirname(path), { recursive: true })
  writeFileSync(path, bytes)
}

function sheet(frames, fw, fh, block) {
  const img = new Image(fw * frames.length, fh)
  frames.forEach((g, i) => img.blit(g, i * fw, 0, block))
  return img
}

function frameOf(img, index, fw, fh, scale = 1) {
  const out = new Image(fw * scale, fh * scale)
  out.paste(img, index * fw, 0, fw, fh, 0, 0, scale)
  return out
}

// ---- gaits ----

const darker = (c, f = 0.75) => [Math.round(c[0] * f), Math.round(c[1] * f), Math.round(c[2] * f), 255]
const STILL = { dx: 0, up: 0 }

/** A foot at phase p of its stride: on the ground sweeping back for the first half, then lifted and swung forward. */
function foot(p, stride, lift) {
  const q = ((p % 1) + 1) % 1
  if (q < 0.5) return { dx: Math.round(stride * (1 - 4 * q)), up: 0 }
  const s = (q - 0.5) * 2
  return { dx: Math.round(stride * (2 * s - 1)), up: Math.round(lift * Math.sin(s * Math.PI)) }
}

/**
 * n frames of a two-footed stride: the feet half a cycle apart, the body lowest while both feet are
 * down and highest as they pass; `phase` is where each frame sits in the cycle (0..1).
 */
function stride(n, length, lift, bob) {
  return Array.from({ length: n }, (_, f) => {
    const p = f / n
    return { p, back: foot(p, length, lift), front: foot(p + 0.5, length, lift), bob: -Math.round(bob * Math.abs(Math.sin(2 * Math.PI * p))) }
  })
}

// ---- the four small dinosaurs (24 × 24, one pixel per block) ----

/** pose: bob (upper body y shift), back/front feet, lean (forward shear), blink, tailUp, arm, dust, hurt */
function smallDino(look, pose) {
  const u = new Grid(24, 24)
  const { body, belly, accent } = look
  const y = pose.bob ?? 0
  // a leaning body sits a pixel back (ox) so its snout stays on the frame; the tail keeps its place
  const ox = pose.ox ?? 0
  const tail = new Grid(24, 24)
  tail.ellipse(4, 13 + y, 3, 2, body)
  tail.ellipse(2, 11 + y + (pose.tailUp ?? 0), 2, 1, body)
  // body, neck and head
  u.ellipse(10, 14 + y, 6, 5, body)
  u.ellipse(12, 16 + y, 3, 3, belly)
  u.rect(13, 9 + y, 4, 5, body)
  u.ellipse(16, 7 + y, 5, 4, body)
  u.ellipse(19, 8 + y, 3, 2, body)
  // feature of each character
  const at = (x, yy) => u.set(x, yy + y, accent)
  if (look.feature === 'sprout') for (const [x, yy] of [[15, 2], [16, 1], [17, 1], [14, 1]]) at(x, yy)
  else if (look.feature === 'spikes') {
    for (const x of [5, 8, 11]) u.spike(x, 9 + y, 2, accent)
    u.spike(14, 3 + y, 2, accent)
  } else if (look.feature === 'horn') for (const [x, yy] of [[20, 5], [20, 4], [21, 3], [14, 3]]) at(x, yy)
  else if (look.feature === 'spots') for (const [x, yy] of [[7, 12], [9, 11], [6, 15], [15, 5], [3, 12]]) at(x, yy)
  // arm
  u.rect(15, 14 + y + (pose.arm ?? 0), 2, 1, body)
  // face
  const ink = (x, yy, c = INK) => u.set(x, yy + y, c)
  if (pose.hurt) for (const [x, yy] of [[17, 5], [18, 6], [18, 5], [17, 6]]) ink(x, yy)
  else if (pose.blink) {
    ink(17, 6)
    ink(18, 6)
  } else {
    ink(18, 5)
    ink(18, 6)
    ink(17, 5, WHITE)
  }
  ink(17, 9, BLUSH)
  ink(20, 9)
  ink(21, 9)
  // the far leg in shade behind the body, the near leg in front of it
  const g = new Grid(24, 24)
  const leg = (hip, f, c) => g.line(hip + ox, 17 + y, hip + ox + f.dx, 20 - f.up, c, 2)
  leg(8, pose.back ?? STILL, darker(body))
  g.over(tail)
  g.over(u.sheared(pose.lean ?? 0, 18).shifted(ox, 0))
  leg(12, pose.front ?? STILL, body)
  g.outline(OUTLINE)
  if (pose.dust) for (const [dx, dy] of pose.dust) g.set(dx, dy, DUST)
  return g
}

/**
 * The sheet's 24 slots. Walk (5-10) and run (6-13) share five frames, so they are one stride drawn
 * at a pace both rates read well, and the run closes its loop with a bound: push off, fly, land.
 * Slots no animation plays (4, 14-16, 23) hold the poses between them.
 */
function smallDinoFrames(look) {
  const f = []
  // 0-3 idle: breathe, flick the tail, blink
  f.push(smallDino(look, { bob: 0 }))
  f.push(smallDino(look, { bob: 0, tailUp: -1 }))
  f.push(smallDino(look, { bob: 1 }))
  f.push(smallDino(look, { bob: 1, blink: true }))
  // 4: looking up before setting off
  f.push(smallDino(look, { bob: 0, tailUp: 1, arm: -1 }))
  // 5-10 walk: one stride, the arm swinging against the near leg
  for (const s of stride(6, 2, 1, 1)) f.push(smallDino(look, { ...s, arm: s.front.dx > 0 ? -1 : 0, tailUp: s.bob }))
  // 11-13 the run's bound, landing where frame 6 picks the stride up again
  f.push(smallDino(look, { bob: 1, lean: 0.1, back: { dx: 2, up: 1 }, front: { dx: -3, up: 0 }, arm: -1, tailUp: -1 }))
  f.push(smallDino(look, { bob: -2, lean: 0.1, back: { dx: 1, up: 3 }, front: { dx: -1, up: 3 }, arm: -1, tailUp: 1 }))
  f.push(smallDino(look, { bob: 0, lean: 0.05, back: { dx: 2, up: 0 }, front: { dx: -2, up: 1 }, arm: 0, tailUp: -1 }))
  // 14-16 leaning into a sprint
  for (const lean of [0.05, 0.1, 0.15]) f.push(smallDino(look, { lean, ox: lean > 0.1 ? -1 : 0, arm: -1 }))
  // 17-22 sprint: leaning into it, tail straight back, dust kicked up behind
  for (const [i, s] of stride(6, 3, 2, 1).entries()) {
    const dust = i % 3 === 0 ? [[1, 20], [0, 19], [3, 21]] : i % 3 === 1 ? [[0, 21], [2, 20]] : [[1, 21]]
    f.push(smallDino(look, { ...s, lean: 0.15, ox: -1, arm: -1, tailUp: 1, dust }))
  }
  // 23: gliding to a stop
  f.push(smallDino(look, { lean: 0.1, ox: -1, back: { dx: -2, up: 0 }, front: { dx: 2, up: 0 }, dust: [[2, 21]] }))
  return f
}

// ---- dinosaur: a plated grazer, 32 × 32 blocks of 4 ----

/** pose: bob, feet [far back, near back, far front, near front], lean, nod, blink, tailUp */
function plated(pose) {
  const u = new Grid(32, 32)
  const body = hex('#8c6bd6')
  const belly = hex('#e6d7ff')
  const plate = hex('#ffc94d')
  const plate2 = hex('#ff8f4d')
  const y = pose.bob ?? 0
  const nod = pose.nod ?? 0
  for (const [i, x] of [9, 13, 17, 21].entries()) u.spike(x, 13 + y - (i === 1 || i === 2 ? 1 : 0), 5 - (i === 0 || i === 3 ? 1 : 0), i % 2 ? plate2 : plate)
  u.ellipse(3, 18 + y + (pose.tailUp ?? 0), 4, 2, body)
  u.ellipse(15, 18 + y, 10, 6, body)
  u.ellipse(16, 21 + y, 7, 3, belly)
  u.ellipse(26, 19 + y + nod, 4, 3, body)
  for (const x of [0, 2]) u.spike(x, 15 + y + (pose.tailUp ?? 0), 2, plate)
  const ey = 18 + y + nod
  if (pose.blink) u.rect(27, ey, 2, 1, INK)
  else {
    u.rect(27, ey - 1, 2, 2, INK)
    u.set(27, ey - 1, WHITE)
  }
  u.set(26, ey + 2, BLUSH)
  u.set(29, ey + 2, INK)
  const g = new Grid(32, 32)
  const feet = pose.feet ?? [STILL, STILL, STILL, STILL]
  const leg = (hip, f, c) => g.line(hip, 22 + y, hip + f.dx, 28 - f.up, c, 3)
  leg(10, feet[0], darker(body))
  leg(21, feet[2], darker(body))
  g.over(u.sheared(pose.lean ?? 0, 22))
  leg(8, feet[1], body)
  leg(19, feet[3], body)
  g.outline(OUTLINE)
  return g
}

// ---- line: a bold-outlined bean person, 39 × 46 blocks of 4 ----

/** pose: bob, back/front feet, arms (swing), lean, blink, scarf, sweat */
function bean(pose) {
  const u = new Grid(39, 46)
  const fill = hex('#fbf7ee')
  const scarf = hex('#3c8dde')
  const y = pose.bob ?? 0
  const body = new Grid(39, 46)
  body.ellipse(19, 21 + y, 11, 13, fill)
  body.outline(INK).outline(INK)
  u.over(body)
  // arms swing against the legs
  const arm = pose.arms ?? 0
  u.line(8, 24 + y, 4 - arm * 2, 31 + y - Math.abs(arm), INK, 2)
  u.line(30, 24 + y, 34 + arm * 2, 31 + y - Math.abs(arm), INK, 2)
  // scarf, its end trailing back with speed
  u.rect(9, 27 + y, 21, 3, scarf)
  u.rect(24 - (pose.scarf ?? 0), 30 + y, 3, 4, scarf)
  // face
  const fx = 22
  const fy = 17 + y
  if (pose.blink) {
    u.rect(fx - 5, fy + 1, 3, 1, INK)
    u.rect(fx + 2, fy + 1, 3, 1, INK)
  } else {
    u.rect(fx - 4, fy - 1, 2, 3, INK)
    u.rect(fx + 3, fy - 1, 2, 3, INK)
  }
  u.rect(fx - 7, fy + 3, 2, 1, BLUSH)
  u.rect(fx + 6, fy + 3, 2, 1, BLUSH)
  u.rect(fx - 1, fy + 4, 3, 1, INK)
  u.set(fx - 2, fy + 3, INK)
  u.set(fx + 2, fy + 3, INK)
  if (pose.sweat) u.rect(31, 8 + y, 2, 3, hex('#8fd3ff'))
  // legs as thick strokes from the hips
  const g = new Grid(39, 46)
  const leg = (hip, f) => g.line(hip, 33 + y, hip + f.dx, 42 - f.up, INK, 3)
  leg(16, pose.back ?? STILL)
  leg(22, pose.front ?? STILL)
  return g.over(u.sheared(pose.lean ?? 0, 33))
}

// ---- glube: a one-eyed jelly monster ----

/** pose: squash, dx, lift, blink, look, speed lines, lean, feet [back, front] lifts */
function jelly(w, h, pose) {
  const u = new Grid(w, h)
  const body = hex('#5fd18b')
  const shade = hex('#3fa96a')
  const hornC = hex('#ffe17a')
  const sx = pose.squash ?? 0
  const cx = Math.floor(w / 2) + (pose.dx ?? 0)
  const rx = 15 + sx
  const ry = 10 - sx
  const cy = h - 3 - ry - (pose.lift ?? 0)
  u.spike(cx - 7, cy - ry + 1, 3, hornC)
  u.spike(cx + 7, cy - ry + 1, 3, hornC)
  u.ellipse(cx, cy, rx, ry, body)
  u.ellipse(cx, cy + ry - 2, rx - 3, 2, shade)
  // the eye
  const ey = cy - 2
  if (pose.blink) u.rect(cx - 4, ey, 9, 1, INK)
  else {
    u.ellipse(cx + (pose.look ?? 0), ey, 4, 4, WHITE)
    u.ellipse(cx + 1 + (pose.look ?? 0), ey, 2, 2, INK)
    u.set(cx + (pose.look ?? 0), ey - 1, WHITE)
  }
  u.rect(cx - 3, cy + 4, 7, 1, INK)
  u.set(cx - 4, cy + 3, INK)
  u.set(cx + 4, cy + 3, INK)
  u.set(cx - 9, cy + 2, BLUSH)
  u.set(cx + 9, cy + 2, BLUSH)
  // two stubby feet that step under the body
  const g = new Grid(w, h)
  const [back, front] = pose.feet ?? [STILL, STILL]
  const stub = (x, f) => g.ellipse(x + f.dx, h - 3 - f.up - (pose.lift ?? 0), 3, 1, shade)
  stub(cx - 7, back)
  stub(cx + 7, front)
  g.over(u.sheared(pose.lean ?? 0, cy + ry))
  g.outline(OUTLINE)
  if (pose.speed) for (const [yy, len] of pose.speed) g.rect(1, yy, len, 1, hex('#bfeed0'))
  return g
}

// ---- boy: cap, backpack and striped shirt, 32 × 49 blocks of 2 ----

/** pose: bob, back/front feet, arms (swing), lean, blink */
function kid(pose) {
  const u = new Grid(32, 49)
  const skin = hex('#ffd2a8')
  const cap = hex('#f0643c')
  const shirt = hex('#3cb4e6')
  const stripe = hex('#ffffff')
  const shorts = hex('#3d4f8a')
  const shoe = hex('#40303a')
  const pack = hex('#f2b23c')
  const y = pose.bob ?? 0
  // backpack, body, stripes, shorts
  u.rect(7, 24 + y, 5, 10, pack)
  u.rect(11, 22 + y, 11, 12, shirt)
  for (const sy of [25, 29]) u.rect(11, sy + y, 11, 1, stripe)
  u.rect(11, 33 + y, 11, 4, shorts)
  // arms swing against the legs
  const arm = pose.arms ?? 0
  u.line(21, 24 + y, 22 + arm * 3, 32 + y - Math.abs(arm), skin, 2)
  // head and cap
  u.ellipse(16, 15 + y, 8, 8, skin)
  u.ellipse(15, 9 + y, 8, 4, cap)
  u.rect(16, 10 + y, 10, 2, cap)
  u.rect(8, 12 + y, 2, 5, hex('#6b3f22'))
  // face
  if (pose.blink) {
    u.rect(18, 16 + y, 2, 1, INK)
    u.rect(22, 16 + y, 2, 1, INK)
  } else {
    u.rect(18, 15 + y, 2, 2, INK)
    u.rect(22, 15 + y, 2, 2, INK)
  }
  u.rect(17, 19 + y, 2, 1, BLUSH)
  u.rect(23, 19 + y, 1, 1, BLUSH)
  u.rect(20, 20 + y, 2, 1, INK)
  // far arm and far leg in shade behind, near leg in front
  const g = new Grid(32, 49)
  const leg = (hip, f, c) => {
    g.line(hip, 36 + y, hip + f.dx, 43 - f.up, c, 3)
    g.rect(hip + f.dx - 1, 44 - f.up, 5, 2, shoe)
  }
  g.line(12, 24 + y, 11 - arm * 3, 32 + y - Math.abs(arm), darker(skin), 2)
  leg(14, pose.back ?? STILL, darker(skin))
  g.over(u.sheared(pose.lean ?? 0, 36))
  leg(18, pose.front ?? STILL, skin)
  g.outline(OUTLINE)
  return g
}

// ---- skins ----

const DINO_LOOKS = {
  vita: { body: hex('#62c46e'), belly: hex('#f3f0c4'), accent: hex('#2f8f3d'), feature: 'sprout' },
  doux: { body: hex('#5aa7e8'), belly: hex('#dff1ff'), accent: hex('#ffffff'), feature: 'spikes' },
  mort: { body: hex('#e2574c'), belly: hex('#ffd9b8'), accent: hex('#fff0c8'), feature: 'horn' },
  tard: { body: hex('#f2c94c'), belly: hex('#fff6d6'), accent: hex('#b5702d'), feature: 'spots' },
}

// start frame, frame count, frames per second
const SMALL_ANIMS = { idle: [0, 4, 6], walk: [5, 6, 6], run: [6, 8, 16], sprint: [17, 6, 16] }

function manifest(id, name, description, size, animations, extra = {}) {
  return {
    id,
    name,
    version: '1.0.0',
    author: 'Orvika',
    description,
    style: 'pixel',
    format: 'sprite',
    size,
    ...extra,
    animations,
  }
}

function spriteAnims(file, fw, fh, columns, table) {
  return Object.fromEntries(
    Object.entries(table).map(([key, [startFrame, frameCount, fps, f]]) => [
      key,
      { file: f ?? file, loop: true, sprite: { frameWidth: fw, frameHeight: fh, frameCount, columns, fps, startFrame } },
    ]),
  )
}

function writeJson(id, value) {
  write(id, 'skin.json', JSON.stringify(value, null, 2) + '\n')
}

for (const [id, look] of Object.entries(DINO_LOOKS)) {
  const name = id[0].toUpperCase() + id.slice(1)
  const img = sheet(smallDinoFrames(look), 24, 24, 1)
  write(id, 'skin.png', encodePng(img))
  write(id, 'pet.png', encodePng(frameOf(img, 0, 24, 24, 4)))
  writeJson(
    id,
    manifest(id, name, `像素风小恐龙 ${name}`, { width: 48, height: 48 }, spriteAnims('skin.png', 24, 24, 24, SMALL_ANIMS), {
      license: 'CC0',
    }),
  )
  if (id === 'vita') {
    for (const [state, [start, count, fps]] of Object.entries(SMALL_ANIMS)) {
      const frames = Array.from({ length: count }, (_, i) => frameOf(img, start + i, 24, 24, 4))
      write(id, `${state}.gif`, encodeGif(frames, 1000 / fps))
    }
  }
}

{
  // Five slots: two idle poses, the two steps of a trot that walk, run and sprint all play, and a look up.
  const frames = [
    plated({ bob: 0 }),
    plated({ bob: 1, blink: true, nod: 1 }),
    plated({ bob: -1, nod: 1, feet: [{ dx: -2, up: 0 }, { dx: 2, up: 2 }, { dx: 2, up: 2 }, { dx: -2, up: 0 }] }),
    plated({ bob: 0, tailUp: -1, feet: [{ dx: 2, up: 2 }, { dx: -2, up: 0 }, { dx: -2, up: 0 }, { dx: 2, up: 2 }] }),
    plated({ bob: 0, nod: -1, tailUp: -2 }),
  ]
  const img = sheet(frames, 128, 128, 4)
  write('dinosaur', 'skin.png', encodePng(img))
  write('dinosaur', 'pet.png', encodePng(frameOf(img, 0, 128, 128)))
  writeJson(
    'dinosaur',
    manifest('dinosaur', 'Dinosaur', '像素风小恐龙 Dinosaur', { width: 64, height: 64 },
      spriteAnims('skin.png', 128, 128, 5, { idle: [0, 2, 6], walk: [2, 2, 4], run: [2, 2, 8], sprint: [2, 2, 16] })),
  )
}

{
  // 0-3 idle, 4-11 walk, 12-19 the run the sprint plays faster; 20-27 an all-out dash nothing plays yet
  const frames = []
  for (let f = 0; f < 4; f++) frames.push(bean({ bob: f >= 2 ? 1 : 0, blink: f === 3, scarf: f === 1 ? 1 : 0 }))
  for (const s of stride(8, 3, 2, 1)) frames.push(bean({ ...s, arms: s.front.dx / 3, scarf: s.bob ? 1 : 0 }))
  for (const [f, s] of stride(8, 5, 4, 2).entries()) frames.push(bean({ ...s, arms: s.front.dx / 3, lean: 0.12, scarf: 3 + (f % 2), sweat: f % 4 < 2 }))
  for (const [f, s] of stride(8, 5.5, 4, 1).entries()) frames.push(bean({ ...s, arms: s.front.dx / 3.5, lean: 0.2, scarf: 4 + (f % 2), sweat: f % 4 < 2 }))
  const img = new Image(156 * 28, 185)
  frames.forEach((g, i) => img.blit(g, i * 156, 0, 4))
  write('line', 'skin.png', encodePng(img))
  write('line', 'pet.png', encodePng(frameOf(img, 0, 156, 185)))
  write('line', 'LICENSE.txt', 'Line skin artwork: CC0 1.0 Universal, dedicated to the public domain by its authors.\n')
  writeJson(
    'line',
    manifest('line', 'Line', 'Line 角色皮肤', { width: 39, height: 46 },
      spriteAnims('skin.png', 156, 185, 28, { idle: [0, 4, 6], walk: [4, 8, 6], run: [12, 8, 10], sprint: [12, 8, 24] })),
  )
}

{
  const idle = []
  const squash = [0, 1, 2, 1, 0, -1]
  for (let f = 0; f < 6; f++) idle.push(jelly(44, 31, { squash: squash[f], blink: f === 4, look: f < 3 ? 0 : 1 }))
  const walk = stride(8, 1.5, 1, 1).map((s) => jelly(65, 32, { feet: [s.back, s.front], squash: s.bob === 0 ? 1 : 0, lift: -s.bob, look: 1 }))
  // the run (which the sprint plays twice as fast) hops from foot to foot, leaning in, speed lines behind
  const hop = [0, 1, 3, 4, 3, 1, 0, 0]
  const lines = [[[8, 6], [14, 9], [19, 5]], [[9, 4], [15, 7], [20, 8]], [[8, 8], [13, 5], [19, 6]], [[10, 5], [16, 8], [21, 4]]]
  const run = stride(8, 2.5, 2, 0).map((s, f) =>
    jelly(65, 32, { feet: [s.back, s.front], dx: 4, lift: hop[f], squash: hop[f] === 0 ? 2 : -1, look: 3, lean: 0.25, speed: lines[f % 4] }),
  )
  const idleImg = sheet(idle, 44, 31, 1)
  write('glube', 'idle.png', encodePng(idleImg))
  write('glube', 'walk.png', encodePng(sheet(walk, 65, 32, 1)))
  write('glube', 'run.png', encodePng(sheet(run, 65, 32, 1)))
  rmSync(join(ROOT, 'glube', 'sprint.png'), { force: true })
  write('glube', 'pet.png', encodePng(frameOf(idleImg, 0, 44, 31, 2)))
  const idleAnim = spriteAnims('idle.png', 44, 31, 6, { idle: [0, 6, 6] })
  const moving = spriteAnims('', 65, 32, 8, { walk: [0, 8, 6, 'walk.png'], run: [0, 8, 12, 'run.png'], sprint: [0, 8, 24, 'run.png'] })
  writeJson('glube', manifest('glube', 'Glube', '像素风小怪兽 Glube', { width: 65, height: 38 }, { ...idleAnim, ...moving }))
}

{
  // 0-9 idle, 20-29 the one stride walk, run and sprint play at their own rates; 10-19 and 30-39 hold a
  // stroll and a dash that nothing plays yet
  const frames = []
  const sway = [0, 0, 1, 1, 1, 1, 0, 0, -1, -1]
  for (let f = 0; f < 10; f++) frames.push(kid({ bob: f >= 3 && f < 8 ? 1 : 0, blink: f === 8, arms: sway[f] * 0.5 }))
  const swing = (s) => Math.max(-1.5, Math.min(1.5, s.front.dx / 2))
  for (const s of stride(10, 2, 1, 1)) frames.push(kid({ ...s, arms: swing(s) }))
  for (const s of stride(10, 3, 3, 2)) frames.push(kid({ ...s, arms: swing(s), lean: 0.08 }))
  for (const s of stride(10, 4, 3, 1)) frames.push(kid({ ...s, arms: swing(s), lean: 0.18 }))
  const img = sheet(frames, 64, 98, 2)
  write('boy', 'skin.png', encodePng(img))
  write('boy', 'pet.png', encodePng(frameOf(img, 0, 64, 98)))
  writeJson(
    'boy',
    manifest('boy', 'Boy', 'Boy 角色皮肤', { width: 40, height: 61 },
      spriteAnims('skin.png', 64, 98, 40, { idle: [0, 10, 6], walk: [20, 10, 3], run: [20, 10, 10], sprint: [20, 10, 24] })),
  )
}

write('.', 'order.json', JSON.stringify(['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube', 'boy']) + '\n')

write(
  'vita',
  'README.md',
  `# 角色皮肤制作指南

本文件夹就是一个完整的皮肤示例，可以照着它做自己的角色。

## 文件夹结构

\`\`\`
my-skin/
├── skin.json      # 皮肤描述（必需）
├── pet.png        # 头像，也可以是 pet.gif（必需）
└── skin.png       # 精灵图：一张图放全部动作
\`\`\`

也可以每个状态一张图，例如 \`idle.png\`、\`walk.png\`、\`run.png\`，在 \`skin.json\` 里分别写各自的 \`file\`。

## 头像

- 建议 96 × 96 像素，透明背景的 PNG。
- 像素风角色放大时请用最近邻缩放（nearest-neighbour），这样边缘保持清晰。

## skin.json 示例（Vita）

\`\`\`json
${JSON.stringify(JSON.parse(readFileSync(join(ROOT, 'vita', 'skin.json'), 'utf8')), null, 2)}
\`\`\`

## 字段说明

必填：

- \`name\`：角色名称
- \`author\`：作者
- \`format\`：固定为 \`"sprite"\`
- \`size\`：宠物显示大小，\`width\` 和 \`height\`（像素）
- \`animations\`：各状态的动画，至少要有 \`idle\`

可选：

- \`source\`：作者主页或作品链接
- \`license\`：授权协议，例如 \`"CC0"\`

每个动画的 \`sprite\` 有六个字段：

| 字段 | 含义 |
|---|---|
| \`frameWidth\` | 单帧宽度（像素） |
| \`frameHeight\` | 单帧高度（像素） |
| \`frameCount\` | 这个动画有几帧 |
| \`columns\` | 精灵图每行有几帧 |
| \`fps\` | 每秒播放几帧 |
| \`startFrame\` | 从第几帧开始（从 0 数起） |

## 四个运动状态

| 状态 | 何时出现 | 建议帧率 |
|---|---|---|
| \`idle\` | AI 工具未使用 | 4-6 |
| \`walk\` | 轻度使用 | 6-8 |
| \`run\` | 中度使用 | 8-12 |
| \`sprint\` | 高强度使用 | 12-16 |

## 缺少某个状态时

先按 \`fallback\` 表依次查找（例如 \`{"sprint": "run", "run": "walk"}\`），表里绕回已经查过的状态时就停下；
仍然没有找到时使用 \`idle\` 动画。

## 两种排版

- **单张精灵图**：所有帧从左到右、从上到下排在一张 \`skin.png\` 里，各状态用 \`startFrame\` 和 \`frameCount\` 选出自己的帧。
- **每个状态一张图**：每个状态的 \`file\` 指向自己的图片，\`startFrame\` 一般为 0。

## 导入

1. 准备好皮肤文件夹（包含 \`skin.json\` 和 \`pet.png\`）。
2. 打开控制面板的角色（皮肤）页。
3. 选择“导入文件夹”。
4. 选中你的文件夹，校验通过后即完成导入。
`,
)
