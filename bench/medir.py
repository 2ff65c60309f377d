#!/usr/bin/env python3
"""Mede o cofrali com um arquivo grande, lado a lado com o piso do hardware e
com o que um usuário usaria no lugar dele (jq, python3 com json).

Cada concorrente faz o mesmo trabalho: ler o arquivo três vezes (o total, os
cinco primeiros, a lista antes de criar) e regravá-lo com um registro a mais.
Imprime a mediana do tempo de parede e o pico de memória residente de cada
um, e as razões entre eles. Mede também o cofrali com o mesmo arquivo fora
da forma em que ele grava (um espaço a mais, como depois de uma edição à mão),
que ele lê com o leitor de JSON geral, e o tempo até o primeiro prompt do menu
com o conjunto de exemplo, contra um cat dos mesmos bytes.

Uso: bench/medir.py [--registros N] [--repeticoes R] [--aberturas A]
(depois de compilar o cofrali em build/)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COFRALI = os.path.join(RAIZ, "build", "cofrali")
ENTRADA_CRIAR = b"4\nnovo\n1\n"

JQ = r"""
jq '[.[].valor] | add' investimentos.json > /dev/null &&
jq '.[:5]' investimentos.json > /dev/null &&
jq -c '. + [{"id": ((.[-1].id // 0) + 1), "nome": "novo", "valor": 1}]' investimentos.json > novo.json &&
sync novo.json && mv novo.json investimentos.json
"""

PYTHON = r"""
import json, os
def ler():
    with open("investimentos.json", encoding="utf-8") as f:
        return json.load(f)
sum(r["valor"] for r in ler())
ler()[:5]
lista = ler()
lista.append({"id": lista[-1]["id"] + 1 if lista else 1, "nome": "novo", "valor": 1})
with open("novo.json", "w") as f:
    json.dump(lista, f)
    f.flush()
    os.fsync(f.fileno())
os.replace("novo.json", "investimentos.json")
"""

PISO = r"""
cat investimentos.json > /dev/null; cat investimentos.json > /dev/null; cat investimentos.json > /dev/null
cp investimentos.json copia.json && sync copia.json
"""


def rodar(comando, diretorio, entrada=b""):
    """Roda uma vez; devolve (segundos, pico de memória em KiB).

    O pico vem do GNU time: o ru_maxrss de um filho do próprio Python herdaria
    o tamanho do Python de antes do exec.
    """
    memoria = os.path.join(diretorio, "..", os.path.basename(diretorio) + ".memoria")
    inicio = time.perf_counter()
    processo = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memoria] + comando, cwd=diretorio,
                              input=entrada, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    segundos = time.perf_counter() - inicio
    if processo.returncode != 0 or processo.stderr:
        sys.exit(f"falhou: {comando}: {processo.stderr.decode(errors='replace')}")
    with open(memoria) as arquivo:
        pico = int(arquivo.read().split()[-1])
    os.remove(memoria)
    return segundos, pico


def medir(nome, comando, original, repeticoes, entrada=b""):
    tempos, memorias = [], []
    for _ in range(repeticoes):
        with tempfile.TemporaryDirectory(dir=os.path.dirname(original)) as diretorio:
            shutil.copyfile(original, os.path.join(diretorio, "investimentos.json"))
            # Os dados no cache de páginas, como estariam para quem acabou de usá-los.
            subprocess.run(["cat", "investimentos.json"], cwd=diretorio, stdout=subprocess.DEVNULL, check=True)
            subprocess.run(["sync"], check=True)
            segundos, memoria = rodar(comando, diretorio, entrada)
        tempos.append(segundos)
        memorias.append(memoria)
    return nome, statistics.median(tempos), max(memorias)


def medir_abertura(repeticoes):
    """Tempo até o primeiro prompt com o conjunto de exemplo, contra cat da mesma tela."""
    with tempfile.TemporaryDirectory() as diretorio:
        semente = os.path.join(diretorio, "investimentos.json")
        with open(semente, "w") as arquivo:
            arquivo.write('[{"id": 1, "nome": "celular", "valor": 1500}, {"id": 2, "nome": "geladeira", '
                          '"valor": 1300}, {"id": 3, "nome": "notebook", "valor": 3500}, {"id": 4, "nome": '
                          '"IPhone", "valor": 7000}, {"id": 5, "nome": "Placa de Video", "valor": 1200}, '
                          '{"id": 6, "nome": "PS5", "valor": 4999}]')
        tela = subprocess.run([COFRALI], cwd=diretorio, stdin=subprocess.DEVNULL, capture_output=True,
                              check=True).stdout
        with open(os.path.join(diretorio, "tela.txt"), "wb") as arquivo:
            arquivo.write(tela)
        tempos = {"cofrali": [], "cat": []}
        for _ in range(repeticoes):
            for nome, comando in (("cofrali", [COFRALI]), ("cat", ["cat", "tela.txt"])):
                inicio = time.perf_counter()
                subprocess.run(comando, cwd=diretorio, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               check=True)
                tempos[nome].append(time.perf_counter() - inicio)
        return statistics.median(tempos["cofrali"]), statistics.median(tempos["cat"])


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("--registros", type=int, default=1_000_000)
    argumentos.add_argument("--repeticoes", type=int, default=5)
    argumentos.add_argument("--aberturas", type=int, default=200)
    opcoes = argumentos.parse_args()

    with tempfile.TemporaryDirectory() as pasta:
        original = os.path.join(pasta, "dados.json")
        subprocess.run([sys.executable, os.path.join(RAIZ, "bench", "gerar_dados.py"), str(opcoes.registros),
                        original], check=True)
        tamanho = os.path.getsize(original)
        print(f"{opcoes.registros} registros, {tamanho / 1e6:.1f} MB, mediana de {opcoes.repeticoes} execuções")
        print("passos: o total, os cinco primeiros, criar um registro (três leituras e uma regravação)\n")

        # O mesmo arquivo com um espaço a mais no começo, como depois de uma
        # edição à mão: fora da forma gravada, quem lê é o leitor geral.
        editado = os.path.join(pasta, "editado.json")
        with open(original, "rb") as origem, open(editado, "wb") as destino:
            destino.write(b"[ " + origem.read()[1:])

        resultados = [medir("cofrali", [COFRALI], original, opcoes.repeticoes, ENTRADA_CRIAR),
                      medir("piso (cat x3, cp, sync)", ["sh", "-c", PISO], original, opcoes.repeticoes)]
        if shutil.which("jq"):
            resultados.append(medir("jq", ["sh", "-c", JQ], original, opcoes.repeticoes))
        resultados.append(medir("python3 json", [sys.executable, "-c", PYTHON], original, opcoes.repeticoes))
        resultados.append(medir("cofrali, editado à mão", [COFRALI], editado, opcoes.repeticoes, ENTRADA_CRIAR))

        _, tempo_cofrali, memoria_cofrali = resultados[0]
        print(f"{'':26}{'tempo':>10}{'memória':>12}{'tempo / cofrali':>18}")
        for nome, tempo, memoria in resultados:
            print(f"{nome:26}{tempo:9.3f}s{memoria / 1024:9.1f} MiB{tempo / tempo_cofrali:17.2f}x")
        piso = resultados[1][1]
        print(f"\ncofrali / piso: {tempo_cofrali / piso:.2f}x")
        print(f"pico de memória do cofrali: {memoria_cofrali * 1024 / tamanho:.2f}x o tamanho do arquivo")

    cofrali, cat = medir_abertura(opcoes.aberturas)
    print(f"\naté o primeiro prompt, conjunto de exemplo, mediana de {opcoes.aberturas}: "
          f"cofrali {cofrali * 1000:.2f} ms, cat da mesma tela {cat * 1000:.2f} ms, razão {cofrali / cat:.2f}x")


if __name__ == "__main__":
    main()
